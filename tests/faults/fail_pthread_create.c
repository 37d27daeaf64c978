/* A test-only LD_PRELOAD library: makes one pthread_create call fail, so a
 * child process shows what each of the program's spawn points does when
 * the system cannot create a thread.
 *
 *   HM_FAIL_PTHREAD_CREATE_AT=N    the Nth counted call fails with EAGAIN
 *   HM_FAIL_PTHREAD_CREATE_KIND=K  which calls are counted: "any" (default),
 *                                  "8mib" (an 8 MiB stack asked for) or
 *                                  "std" (a std::thread: the start routine
 *                                  lies in the C++ runtime; the toolkit's
 *                                  and the engine's threads do not)
 *   HM_PTHREAD_CREATE_LOG=PATH     one line per call: "<n> <stack bytes>"
 *                                  (0 for no attributes) and "failed" for
 *                                  the one that was made to fail
 *   HM_FAIL_PTHREAD_CREATE_EXE=X   act only in processes whose program name
 *                                  is X: the environment, and so the shim,
 *                                  reaches the web engine's helper
 *                                  processes too, which must be left alone
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

static atomic_int counted;

static int started_by_cxx_runtime(void *(*start)(void *)) {
  Dl_info info;
  void *address;
  memcpy(&address, &start, sizeof address);
  return dladdr(address, &info) != 0 && info.dli_fname != NULL && strstr(info.dli_fname, "libstdc++") != NULL;
}

static int is_counted(const char *kind, size_t stack, void *(*start)(void *)) {
  if (kind == NULL || strcmp(kind, "any") == 0) return 1;
  if (strcmp(kind, "8mib") == 0) return stack == 8u * 1024 * 1024;
  if (strcmp(kind, "std") == 0) return started_by_cxx_runtime(start);
  return 0;
}

static void log_call(int n, size_t stack, int failed) {
  const char *path = getenv("HM_PTHREAD_CREATE_LOG");
  if (path == NULL || *path == '\0') return;
  char line[64];
  const int len = snprintf(line, sizeof line, "%d %zu%s\n", n, stack, failed ? " failed" : "");
  /* O_APPEND: one write per line, so lines of concurrent calls stay whole. */
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, line, (size_t)len) < 0) { /* nothing to do: the log is best effort */ }
  close(fd);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
  /* Copied, not cast: ISO C has no conversion from an object pointer
   * (what dlsym returns) to a function pointer. */
  void *symbol = dlsym(RTLD_NEXT, "pthread_create");
  create_fn real;
  memcpy(&real, &symbol, sizeof real);
  const char *only = getenv("HM_FAIL_PTHREAD_CREATE_EXE");
  if (only != NULL && *only != '\0' && strcmp(only, program_invocation_short_name) != 0) {
    return real(thread, attr, start, arg);
  }
  size_t stack = 0;
  if (attr != NULL) pthread_attr_getstacksize(attr, &stack);
  int n = 0;
  if (is_counted(getenv("HM_FAIL_PTHREAD_CREATE_KIND"), stack, start)) n = atomic_fetch_add(&counted, 1) + 1;
  const char *at = getenv("HM_FAIL_PTHREAD_CREATE_AT");
  const int fail = n > 0 && at != NULL && atoi(at) == n;
  log_call(n, stack, fail);
  if (fail) return EAGAIN;
  return real(thread, attr, start, arg);
}
