/* A preload library for the certificate trials: it counts the file-system
 * steps that a process takes under one folder and, at a chosen step, kills
 * the process or stops it, so that a trial can end a request at every step
 * of a journal's life instead of at random moments, which never hit the
 * short windows between two steps.
 *
 *   RADKYM_FS_STEP_UNDER=FOLDER   the folder whose steps count (required)
 *   RADKYM_FS_STEP_AT=N           the step (from 1) to act at; none: count only
 *   RADKYM_FS_STEP_ACTION=kill|stop   SIGKILL (the default) or SIGSTOP
 *   RADKYM_FS_STEP_WHEN=before|after  act before the step is taken (the
 *                                 default) or once it is done
 *   RADKYM_FS_STEP_LOG=FILE       one line per step ("N call path", or "N call
 *                                 fd D path" for a step on a descriptor), appended
 *
 * A step is: mkdir, rmdir, unlink, rename, link, symlink and chmod of a path
 * under the folder; an open that creates, truncates or may write there; and,
 * on a descriptor opened under the folder, write, fsync, fdatasync,
 * ftruncate, fchmod, fchown, a flock that is had, and the close of a
 * descriptor that was opened to write or was locked. Reads are no steps.
 * A flock that polls without waiting would count once per poll while
 * another process holds the lock; so a flock counts only once it is had,
 * and both of its moments come after it (the lock is then held: a stop
 * there stops a lock holder).
 *
 * Only calls that reach the C library through its exported names are seen:
 * what it does inside (fopen's open) and descriptors made by dup are not;
 * the journal makes every step of its own through such calls.
 *
 * Plain C with no allocation, so that it can run in any process and in the
 * 32-bit build under qemu-i386 (-E LD_PRELOAD=...). Not for preloading
 * into a sanitized build: its interceptors would fight these. A test
 * program builds it in instead, and arms it with radkym_fs_step_arm. */
#define _GNU_SOURCE
/* Both the plain calls and their 64-bit forms are defined here, so the
 * plain names must not be renamed to the 64-bit ones. */
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define FD_LIMIT 65536
/* A resolved path: a folder, a slash and a joined name. */
#define TEXT_MAX (PATH_MAX * 3 + 8)

enum { FD_OTHER = 0, FD_UNDER = 1, FD_CHANGES = 2 };

static char under[PATH_MAX];
static size_t underLength;
static long stepAt;
static int stopAction;
static int afterStep;
static char logPath[PATH_MAX];
static unsigned long steps;
static unsigned char fdKind[FD_LIMIT];
static int ready;

#define REAL(name) static __typeof__(name) *real_##name
REAL(open);
REAL(openat);
REAL(close);
REAL(write);
REAL(pwrite);
REAL(writev);
REAL(mkdir);
REAL(mkdirat);
REAL(rmdir);
REAL(unlink);
REAL(unlinkat);
REAL(rename);
REAL(renameat);
REAL(link);
REAL(linkat);
REAL(symlink);
REAL(symlinkat);
REAL(chmod);
REAL(fchmodat);
REAL(fchmod);
REAL(fchown);
REAL(fsync);
REAL(fdatasync);
REAL(ftruncate);
REAL(flock);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned);
static int (*real_open64)(const char*, int, ...);
static int (*real_openat64)(int, const char*, int, ...);
static int (*real_ftruncate64)(int, off64_t);
static ssize_t (*real_pwrite64)(int, const void*, size_t, off64_t);

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static void setUp(void) {
  if (ready) return;
#define FIND(name) real_##name = (__typeof__(real_##name))next(#name)
  FIND(open);
  FIND(openat);
  FIND(close);
  FIND(write);
  FIND(pwrite);
  FIND(writev);
  FIND(mkdir);
  FIND(mkdirat);
  FIND(rmdir);
  FIND(unlink);
  FIND(unlinkat);
  FIND(rename);
  FIND(renameat);
  FIND(link);
  FIND(linkat);
  FIND(symlink);
  FIND(symlinkat);
  FIND(chmod);
  FIND(fchmodat);
  FIND(fchmod);
  FIND(fchown);
  FIND(fsync);
  FIND(fdatasync);
  FIND(ftruncate);
  FIND(flock);
  FIND(renameat2);
  FIND(open64);
  FIND(openat64);
  FIND(ftruncate64);
  FIND(pwrite64);
#undef FIND
  const char* folder = getenv("RADKYM_FS_STEP_UNDER");
  if (folder != NULL && *folder != '\0' && realpath(folder, under) != NULL) underLength = strlen(under);
  const char* at = getenv("RADKYM_FS_STEP_AT");
  stepAt = at != NULL ? atol(at) : 0;
  const char* action = getenv("RADKYM_FS_STEP_ACTION");
  stopAction = action != NULL && strcmp(action, "stop") == 0;
  const char* when = getenv("RADKYM_FS_STEP_WHEN");
  afterStep = when != NULL && strcmp(when, "after") == 0;
  const char* log = getenv("RADKYM_FS_STEP_LOG");
  if (log != NULL && strlen(log) < sizeof logPath) strcpy(logPath, log);
  ready = 1;
}

__attribute__((constructor)) static void start(void) { setUp(); }

/* For a program that has this file built in (a test that kills children
 * of its own) instead of preloading it: from now on, in this process, the
 * steps under `folder` count from 0, and the process is killed just before
 * step `at` (0: counted only), each step listed in `log` (NULL: not). A
 * descriptor opened before counts as one opened elsewhere. */
void radkym_fs_step_arm(const char* folder, long at, const char* log) {
  setUp();
  underLength = 0;
  if (folder != NULL && realpath(folder, under) != NULL) underLength = strlen(under);
  stepAt = at;
  stopAction = 0;
  afterStep = 0;
  logPath[0] = '\0';
  if (log != NULL && strlen(log) < sizeof logPath) strcpy(logPath, log);
  __atomic_store_n(&steps, 0, __ATOMIC_SEQ_CST);
  memset(fdKind, FD_OTHER, sizeof fdKind);
}

/* Whether the absolute path `path` lies under the folder. */
static int isUnder(const char* path) {
  return underLength > 0 && strncmp(path, under, underLength) == 0 &&
         (path[underLength] == '/' || path[underLength] == '\0');
}

/* The path that `name` relative to `dirFd` names, its folder resolved (the
 * last part may not exist yet); empty when it cannot be had. */
static void resolve(int dirFd, const char* name, char* out) {
  char joined[PATH_MAX * 2];
  out[0] = '\0';
  if (name == NULL) return;
  if (name[0] == '/') {
    snprintf(joined, sizeof joined, "%s", name);
  } else {
    char base[PATH_MAX];
    if (dirFd == AT_FDCWD) {
      if (getcwd(base, sizeof base) == NULL) return;
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
      const ssize_t length = readlink(link, base, sizeof base - 1);
      if (length <= 0) return;
      base[length] = '\0';
    }
    snprintf(joined, sizeof joined, "%s/%s", base, name);
  }
  size_t length = strlen(joined);
  while (length > 1 && joined[length - 1] == '/') joined[--length] = '\0';
  char* slash = strrchr(joined, '/');
  if (slash == NULL) return;
  char folder[PATH_MAX];
  if (slash == joined) {
    strcpy(folder, "/");
  } else {
    *slash = '\0';
    if (realpath(joined, folder) == NULL) return;
  }
  snprintf(out, TEXT_MAX, "%s/%s", strcmp(folder, "/") == 0 ? "" : folder, slash + 1);
}

/* Whether a path-naming call relative to `dirFd` is under the folder; the
 * resolved path goes to `out` for the step list. */
static int pathUnder(int dirFd, const char* name, char* out) {
  setUp();
  out[0] = '\0';
  if (underLength == 0) return 0;
  resolve(dirFd, name, out);
  return isUnder(out);
}

static int fdUnder(int fd) {
  setUp();
  return underLength > 0 && fd >= 0 && fd < FD_LIMIT && fdKind[fd] != FD_OTHER;
}

static void act(void) { kill(getpid(), stopAction ? SIGSTOP : SIGKILL); }

/* One step: its number and line, and the action when it is the chosen one;
 * `moment` 0 before the step is taken, 1 after it. */
static void step(const char* call, const char* what, int moment) {
  unsigned long now = __atomic_load_n(&steps, __ATOMIC_SEQ_CST);
  if (moment == 0) {
    now = __atomic_add_fetch(&steps, 1, __ATOMIC_SEQ_CST);
    if (logPath[0] != '\0') {
      char line[TEXT_MAX * 2 + 96];
      const int length = snprintf(line, sizeof line, "%lu %s %s\n", now, call, what);
      const int fd = real_open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) {
        if (real_write(fd, line, (size_t)length) < 0) {
        }
        real_close(fd);
      }
    }
  }
  if (stepAt > 0 && (unsigned long)stepAt == now && moment == afterStep) act();
}

/* A step on a descriptor, named with the path it is open on, so that a
 * list tells the folder's lock from a journal's. */
static void fdStep(const char* call, int fd, int moment) {
  char link[64];
  char path[PATH_MAX];
  char what[PATH_MAX + 32];
  path[0] = '\0';
  if (moment == 0) {  /* only the step's first moment is listed */
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
  }
  snprintf(what, sizeof what, "fd %d %s", fd, path);
  step(call, what, moment);
}

static int changes(int flags) { return (flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0; }

static void opened(int fd, int under, int flags) {
  if (fd >= 0 && fd < FD_LIMIT) fdKind[fd] = !under ? FD_OTHER : changes(flags) ? FD_CHANGES : FD_UNDER;
}

static mode_t modeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

static int openStep(int dirFd, const char* path, int flags, mode_t mode,
                    int (*realOpenat)(int, const char*, int, ...)) {
  char where[TEXT_MAX];
  const int under = pathUnder(dirFd, path, where);
  const int counted = under && changes(flags);
  if (counted) step("open", where, 0);
  const int fd = realOpenat(dirFd, path, flags, mode);
  const int saved = errno;
  opened(fd, under, flags);
  if (counted) step("open", where, 1);
  errno = saved;
  return fd;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  setUp();
  return openStep(AT_FDCWD, path, flags, mode, real_openat);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  setUp();
  return openStep(AT_FDCWD, path, flags, mode, real_openat64 != NULL ? real_openat64 : real_openat);
}

int openat(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  setUp();
  return openStep(dirFd, path, flags, mode, real_openat);
}

int openat64(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  setUp();
  return openStep(dirFd, path, flags, mode, real_openat64 != NULL ? real_openat64 : real_openat);
}

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dirFd, const char* path, int flags) { return openat(dirFd, path, flags); }
int __openat64_2(int dirFd, const char* path, int flags) { return openat64(dirFd, path, flags); }

int close(int fd) {
  setUp();
  const int counted = fdUnder(fd) && fdKind[fd] == FD_CHANGES;
  if (fd >= 0 && fd < FD_LIMIT) fdKind[fd] = FD_OTHER;
  if (counted) fdStep("close", fd, 0);
  const int result = real_close(fd);
  const int saved = errno;
  if (counted) fdStep("close", fd, 1);
  errno = saved;
  return result;
}

/* A step on a descriptor: CALL is the real call's expression. */
#define FD_STEP(name, fd, call)             \
  do {                                      \
    setUp();                                \
    const int counted_ = fdUnder(fd);       \
    if (counted_) fdStep(name, fd, 0);      \
    __typeof__(call) result_ = (call);      \
    const int saved_ = errno;               \
    if (counted_) fdStep(name, fd, 1);      \
    errno = saved_;                         \
    return result_;                         \
  } while (0)

ssize_t write(int fd, const void* bytes, size_t count) { FD_STEP("write", fd, real_write(fd, bytes, count)); }
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
  FD_STEP("write", fd, real_pwrite(fd, bytes, count, at));
}
ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t at) {
  FD_STEP("write", fd, real_pwrite64(fd, bytes, count, at));
}
ssize_t writev(int fd, const struct iovec* parts, int count) { FD_STEP("write", fd, real_writev(fd, parts, count)); }
int fsync(int fd) { FD_STEP("fsync", fd, real_fsync(fd)); }
int fdatasync(int fd) { FD_STEP("fdatasync", fd, real_fdatasync(fd)); }
int ftruncate(int fd, off_t length) { FD_STEP("ftruncate", fd, real_ftruncate(fd, length)); }
int ftruncate64(int fd, off64_t length) { FD_STEP("ftruncate", fd, real_ftruncate64(fd, length)); }
int fchmod(int fd, mode_t mode) { FD_STEP("fchmod", fd, real_fchmod(fd, mode)); }
int fchown(int fd, uid_t owner, gid_t group) { FD_STEP("fchown", fd, real_fchown(fd, owner, group)); }

int flock(int fd, int operation) {
  setUp();
  const int result = real_flock(fd, operation);
  const int saved = errno;
  if (result == 0 && fdUnder(fd)) {
    if ((operation & LOCK_UN) == 0) fdKind[fd] = FD_CHANGES;
    fdStep((operation & LOCK_UN) != 0 ? "unlock" : (operation & LOCK_SH) != 0 ? "flock-shared" : "flock", fd, 0);
    fdStep("flock", fd, 1);
  }
  errno = saved;
  return result;
}

/* A step on one path: CALL is the real call's expression. */
#define PATH_STEP(name, dirFd, path, call)          \
  do {                                              \
    char where_[TEXT_MAX];                          \
    const int counted_ = pathUnder(dirFd, path, where_); \
    if (counted_) step(name, where_, 0);            \
    const int result_ = (call);                     \
    const int saved_ = errno;                       \
    if (counted_) step(name, where_, 1);            \
    errno = saved_;                                 \
    return result_;                                 \
  } while (0)

/* A step on two paths: counted when either lies under the folder. */
#define PAIR_STEP(name, fromFd, from, toFd, to, call)                                \
  do {                                                                                \
    char a_[TEXT_MAX], b_[TEXT_MAX], both_[TEXT_MAX * 2 + 4];                         \
    const int counted_ = pathUnder(fromFd, from, a_) | pathUnder(toFd, to, b_);       \
    snprintf(both_, sizeof both_, "%s -> %s", a_, b_);                                \
    if (counted_) step(name, both_, 0);                                               \
    const int result_ = (call);                                                       \
    const int saved_ = errno;                                                         \
    if (counted_) step(name, both_, 1);                                               \
    errno = saved_;                                                                   \
    return result_;                                                                   \
  } while (0)

int mkdir(const char* path, mode_t mode) { PATH_STEP("mkdir", AT_FDCWD, path, real_mkdir(path, mode)); }
int mkdirat(int dirFd, const char* path, mode_t mode) {
  PATH_STEP("mkdir", dirFd, path, real_mkdirat(dirFd, path, mode));
}
int rmdir(const char* path) { PATH_STEP("rmdir", AT_FDCWD, path, real_rmdir(path)); }
int unlink(const char* path) { PATH_STEP("unlink", AT_FDCWD, path, real_unlink(path)); }
int unlinkat(int dirFd, const char* path, int flags) {
  PATH_STEP((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", dirFd, path, real_unlinkat(dirFd, path, flags));
}
int chmod(const char* path, mode_t mode) { PATH_STEP("chmod", AT_FDCWD, path, real_chmod(path, mode)); }
int fchmodat(int dirFd, const char* path, mode_t mode, int flags) {
  PATH_STEP("chmod", dirFd, path, real_fchmodat(dirFd, path, mode, flags));
}
int rename(const char* from, const char* to) {
  PAIR_STEP("rename", AT_FDCWD, from, AT_FDCWD, to, real_rename(from, to));
}
int renameat(int fromFd, const char* from, int toFd, const char* to) {
  PAIR_STEP("rename", fromFd, from, toFd, to, real_renameat(fromFd, from, toFd, to));
}
int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned flags) {
  PAIR_STEP("rename", fromFd, from, toFd, to, real_renameat2(fromFd, from, toFd, to, flags));
}
int link(const char* from, const char* to) { PAIR_STEP("link", AT_FDCWD, from, AT_FDCWD, to, real_link(from, to)); }
int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) {
  PAIR_STEP("link", fromFd, from, toFd, to, real_linkat(fromFd, from, toFd, to, flags));
}
int symlink(const char* target, const char* path) {
  PATH_STEP("symlink", AT_FDCWD, path, real_symlink(target, path));
}
int symlinkat(const char* target, int dirFd, const char* path) {
  PATH_STEP("symlink", dirFd, path, real_symlinkat(target, dirFd, path));
}
