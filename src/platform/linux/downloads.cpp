#include "platform/linux/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/download_names.hpp"
#include "platform/linux/glib_handles.hpp"

namespace platform::linux_ {
namespace {

// Beyond this many files of one name something is wrong; the download fails.
constexpr unsigned kMaxNumberedNames = 10000;

std::string folder_for_downloads() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads_folder(configured != nullptr ? configured : "", g_get_home_dir());
}

}  // namespace

/// One download's state, owned by its WebKitDownload.
struct Downloads::Job {
  Downloads* owner = nullptr;
  std::string folder;
  std::string name;  // the file's name once reserved, the safe suggested name before
  bool reserved = false;
  bool failed = false;
  std::string reason;
};

void Downloads::attach(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&Downloads::on_started), this);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* job = new Job;
  job->owner = static_cast<Downloads*>(self);
  g_object_set_data_full(G_OBJECT(download), "harumona-download", job,
                         [](gpointer data) { delete static_cast<Job*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::on_decide_destination), job);
  g_signal_connect(download, "failed", G_CALLBACK(&Downloads::on_failed), job);
  g_signal_connect(download, "finished", G_CALLBACK(&Downloads::on_finished), job);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->folder = folder_for_downloads();
  job->name = safe_download_name(suggested != nullptr ? suggested : "");
  if (job->folder.empty() || (g_mkdir_with_parents(job->folder.c_str(), 0700) != 0 && errno != EEXIST)) {
    job->reason = job->folder.empty() ? "there is no home folder" : std::strerror(errno);
    webkit_download_cancel(download);
    return TRUE;
  }
  // The program reserves the name itself, creating the file exclusively:
  // told to keep existing files, the engine fails on a name that exists and
  // then deletes that earlier file. Into the file it reserved, the engine
  // may write.
  for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
    const std::string name = numbered_download_name(job->name, n);
    const std::string path = job->folder + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      job->name = name;
      job->reserved = true;
      webkit_download_set_allow_overwrite(download, TRUE);
      webkit_download_set_destination(download, path.c_str());
      return TRUE;
    }
    if (errno != EEXIST) {
      job->reason = std::strerror(errno);
      break;
    }
  }
  if (job->reason.empty()) job->reason = "too many files of that name";
  webkit_download_cancel(download);
  return TRUE;
}

void Downloads::on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->failed = true;
  if (job->reason.empty()) job->reason = error != nullptr && error->message != nullptr ? error->message : "failed";
  if (job->reserved) {
    // The engine removes a partial file it wrote; this also covers the
    // empty reservation of a download that failed before writing. Either
    // is ours; a link put there meanwhile is not followed.
    const std::string path = job->folder + "/" + job->name;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
}

void Downloads::on_finished(WebKitDownload* download, gpointer data) {
  auto* job = static_cast<Job*>(data);
  DownloadOutcome outcome;
  outcome.saved = !job->failed;
  outcome.name = job->name;
  outcome.folder = job->folder;
  outcome.reason = job->reason;
  job->owner->notices_.tell(webkit_download_get_web_view(download), outcome);
}

}  // namespace platform::linux_
