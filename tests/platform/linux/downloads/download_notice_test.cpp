// What the download notices say: the sentence of each outcome, and the
// desktop notification's parameters, whose body servers may read as markup.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/downloads/download_notice_gtk.hpp"

namespace platform::linux_ {
namespace {

// Each outcome is built by position; the second flag marks a refused download, and the fifth field
// is the site the download came from, shown only in the refusal sentence.
TEST(DownloadNotice, SaysWhatHappenedAndWhere) {
  struct Case {
    DownloadOutcome outcome;
    const char* sentence;
  };
  // An empty file name drops the name and folder and leaves only "A download failed:" with the
  // reason, while a refusal names the file and its source site instead of the folder.
  const Case cases[] = {
      {{true, false, "report.pdf", "/home/u/Downloads", "", ""}, "report.pdf was saved in /home/u/Downloads"},
      {{false, false, "big.iso", "/home/u/Downloads", "", "Connection terminated"},
       "big.iso could not be saved in /home/u/Downloads: Connection terminated"},
      {{false, false, "", "/home/u/Downloads", "", "there is no home folder"},
       "A download failed: there is no home folder"},
      {{false, true, "x.bin", "/home/u/Downloads", "https://ads.example", "a frame of another site started it"},
       "A download of x.bin from https://ads.example was refused: a frame of another site started it"},
  };
  for (const auto& c : cases) EXPECT_EQ(notice_sentence(c.outcome), c.sentence);
}

// Names and folders can hold any text; since the body may be rendered as markup, each <, >, & and
// " must come out as an entity, while the summary stays plain.
TEST(DownloadNotice, NotificationBodyIsEscapedMarkup) {
  DownloadOutcome outcome;
  outcome.saved = true;
  outcome.name = "<b>a&b</b> \"q\".txt";
  outcome.folder = "/home/u/<i>";
  // g_variant_ref_sink turns the floating reference into a full one, so the single g_variant_unref
  // at the end frees the value.
  GVariant* params = g_variant_ref_sink(notification_parameters(outcome));
  // The type is the argument list of a desktop Notify call: app name, replaced id, icon, summary,
  // body, actions, hints and timeout, so children 3 and 4 are summary and body.
  ASSERT_TRUE(g_variant_is_of_type(params, G_VARIANT_TYPE("(susssasa{sv}i)")));
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  // "&s" points into params without copying, so summary and body stay valid only until the unref
  // below.
  g_variant_get_child(params, 3, "&s", &summary);
  g_variant_get_child(params, 4, "&s", &body);
  EXPECT_STREQ(summary, "ダウンロードしました / Download saved");
  // The body has two lines, the second being the English sentence of the outcome, both with the
  // escaped name and folder.
  EXPECT_STREQ(body,
               "「&lt;b&gt;a&amp;b&lt;/b&gt; &quot;q&quot;.txt」を /home/u/&lt;i&gt; に保存しました\n"
               "&lt;b&gt;a&amp;b&lt;/b&gt; &quot;q&quot;.txt was saved in /home/u/&lt;i&gt;");
  g_variant_unref(params);
}

}  // namespace
}  // namespace platform::linux_
