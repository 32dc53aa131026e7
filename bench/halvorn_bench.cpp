// halvorn-bench: the cases of scripts/bench, one run each, measured inside the process.
//
//   halvorn-bench tree DIR FILES FOLDERS           lay out a home tree
//   halvorn-bench ldif FILE USERS UNITS            write a directory of users in units
//   halvorn-bench owners CONFIG HOME USER          ProcessHomeDirectory over HOME as USER
//   halvorn-bench search CONFIG CONTEXT            SearchObjects of every user below CONTEXT
//   halvorn-bench start CONFIG                     until the main window is shown
//   halvorn-bench measure COMMAND...               the same figures for another program
//   halvorn-bench port                             prints a free TCP port on 127.0.0.1
//   halvorn-bench floor DIR UID                    the least the owner pass must do: a
//                                                  status and, where it differs, an owner
//                                                  for every file, in plain system calls
//   halvorn-bench floor-inode DIR UID              the same on the file looked at: each
//                                                  file opened, its status and its owner
//                                                  taken on that descriptor, no status by
//                                                  name first
//
// Every case prints one line: "ms=<wall time> rss_kib=<peak resident memory>" and, for
// owners, "wait_ms=<longest wait of a timer for its turn>" and "files=<count>".
#include "app/Halvorn_U.h"
#include "framework/Application.h"
#include "framework/ErrorBox.h"
#include "ndk/ndk_u.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

long peakKib(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int usage() {
  std::fputs("usage: halvorn-bench tree|ldif|owners|search|start|measure ...\n", stderr);
  return 2;
}

int makeTree(const char* dir, long files, long folders) {
  if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
    std::perror(dir);
    return 1;
  }
  const int top = open(dir, O_RDONLY | O_DIRECTORY);
  if (top < 0) return 1;
  const long perFolder = (files + folders - 1) / folders;
  long made = 0;
  for (long f = 0; f < folders && made < files; ++f) {
    const std::string name = "ordner" + std::to_string(f);
    mkdirat(top, name.c_str(), 0755);
    const int folder = openat(top, name.c_str(), O_RDONLY | O_DIRECTORY);
    for (long i = 0; i < perFolder && made < files; ++i, ++made) {
      const std::string file = "datei" + std::to_string(i) + ".txt";
      close(openat(folder, file.c_str(), O_CREAT | O_WRONLY, 0644));
    }
    close(folder);
  }
  close(top);
  return 0;
}

int makeLdif(const char* file, long users, long units) {
  FILE* out = std::fopen(file, "w");
  if (!out) return 1;
  std::fputs("dn: o=Bench\nobjectClass: organization\no: Bench\n\n", out);
  const long perUnit = (users + units - 1) / units;
  long made = 0;
  for (long u = 0; u < units; ++u) {
    std::fprintf(out, "dn: ou=Einheit%ld,o=Bench\nobjectClass: organizationalUnit\nou: Einheit%ld\n\n", u, u);
    for (long i = 0; i < perUnit && made < users; ++i, ++made)
      std::fprintf(out,
                   "dn: cn=benutzer%ld,ou=Einheit%ld,o=Bench\nobjectClass: inetOrgPerson\ncn: benutzer%ld\n"
                   "sn: Benutzer\nuidNumber: %ld\nndsHomeDirectory: \\\\FS1\\USERS\\home\\benutzer%ld\n\n",
                   made, u, made, 30000 + made, made);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

// The longest a 5 ms timer had to wait past its due time, while the event loop is pumped
// only by the operation itself.
class Latency : public QObject {
 public:
  Latency() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) worst_ = std::max(worst_, now - last_ - 5'000'000);
      last_ = now;
    });
    clock_.start();
    timer_.start(5);
  }
  double worstMs() const { return double(std::max<qint64>(worst_, 0)) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 worst_ = 0;
};

// Sets the owner on the very file whose status was read: what a folder its user can write
// requires, since the name may name another file by the time the owner is set.
void ownerOnTheInode(int folder, const char* name, uid_t uid) {
  const int file = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return;
  struct stat status {};
  if (fstat(file, &status) == 0 && status.st_uid != uid)
    fchownat(file, "", uid, static_cast<gid_t>(-1), AT_EMPTY_PATH);
  close(file);
}

// Folder by folder, relative to an open folder, as a physical walk does it.
long floorPass(int folder, uid_t uid, bool onTheInode) {
  DIR* listing = fdopendir(dup(folder));
  if (!listing) return 0;
  long files = 0;
  while (dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type == DT_DIR) {
      const int below = openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (below >= 0) files += floorPass(below, uid, onTheInode);
      close(below);
      continue;
    }
    ++files;
    if (onTheInode) {
      ownerOnTheInode(folder, entry->d_name, uid);
      continue;
    }
    struct stat status {};
    if (fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_uid != uid)
      fchownat(folder, entry->d_name, uid, static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW);
  }
  closedir(listing);
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string verb = argv[1];
  if (verb == "tree" && argc == 5) return makeTree(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (verb == "ldif" && argc == 5) return makeLdif(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (verb == "port" && argc == 2) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return 1;
    std::printf("%d\n", ntohs(address.sin_port));
    close(probe);
    return 0;
  }
  if ((verb == "floor" || verb == "floor-inode") && argc == 4) {
    const auto start = std::chrono::steady_clock::now();
    const int top = open(argv[2], O_RDONLY | O_DIRECTORY);
    const long files = floorPass(top, static_cast<uid_t>(std::atol(argv[3])), verb == "floor-inode");
    close(top);
    std::printf("ms=%.1f rss_kib=%ld files=%ld\n", since(start), peakKib(), files);
    return 0;
  }
  if (verb == "measure" && argc >= 3) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("ms=%.1f rss_kib=%ld\n", since(start), peakKib(RUSAGE_CHILDREN));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  if ((verb == "owners" && argc == 5) || (verb == "search" && argc == 4) || (verb == "start" && argc == 3)) {
    setenv("NWCLIENT_CONFIG", argv[2], 1);
    const auto start = std::chrono::steady_clock::now();
    framework::Application application(argc, argv);
    // A benchmark has nobody to close an error box: a failure ends it.
    framework::setBoxInterceptor([](framework::BoxKind, const QString& text) {
      std::fprintf(stderr, "halvorn-bench: %s\n", qPrintable(text));
      std::_Exit(1);
    });
    TForm1 Form1;
    if (!NDK) return 1;
    if (verb == "start") {
      Form1.show();
      if (!QTest::qWaitForWindowExposed(&Form1)) return 1;
      std::printf("ms=%.1f rss_kib=%ld\n", since(start), peakKib());
      return 0;
    }
    if (verb == "search") {
      const auto searching = std::chrono::steady_clock::now();
      auto results = std::make_unique<TResultList>();
      NDK->SearchObjects(argv[3], "", "User", results.get());
      std::printf("ms=%.1f rss_kib=%ld found=%d search_ms=%.1f\n", since(start), peakKib(), results->count(),
                  since(searching));
      return results->count() > 0 ? 0 : 1;
    }
    Latency latency;
    Form1.FCurrentUser = argv[4];
    const auto walking = std::chrono::steady_clock::now();
    Form1.ProcessHomeDirectory(argv[3]);
    std::printf("ms=%.1f rss_kib=%ld wait_ms=%.1f\n", since(walking), peakKib(), latency.worstMs());
    return 0;
  }
  return usage();
}
