// A "windowed" program for the session tests: it links the toolkit stub and
// writes to the file named by its first argument whether it runs without the
// terminal (a session of its own, no controlling terminal) and its process
// id; then it lives for the seconds its second argument gives.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" int qora_gui_stub();

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  bool detached = tty < 0 && ::getsid(0) == ::getpid();
  if (FILE* f = std::fopen(argv[1], "w")) {
    std::fprintf(f, "%s %d\n", detached ? "detached" : "terminal", static_cast<int>(::getpid()));
    std::fclose(f);
  }
  std::printf("gui program ran\n");
  if (argc > 2) ::sleep(static_cast<unsigned>(std::atoi(argv[2])));
  return qora_gui_stub() + 7;
}
