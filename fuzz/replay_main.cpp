// A main() for the fuzz targets when they are built without libFuzzer: runs
// every file named on the command line (or found directly in a directory
// named there) through LLVMFuzzerTestOneInput once, so the kept inputs serve
// as ordinary regression tests.
//
//   fuzz_parse_replay [--stack-kib=N] PATH...
//
// Each input runs on a thread whose stack is N KiB (default 512, the smallest
// stack the library is meant to run on), so an input that would recurse too
// deeply fails here as it would on a small worker thread.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

struct Job {
  const std::vector<std::string>* files;
  size_t failures = 0;
};

void report_signal(int sig) {
  // Only async-signal-safe calls here.
  const char* name = graphwarden::fuzz::g_current_input;
  static const char kPrefix[] = "\nfatal signal while running input: ";
  ssize_t ignored = write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  if (name != nullptr) ignored = write(STDERR_FILENO, name, strlen(name));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  signal(sig, SIG_DFL);
  raise(sig);
}

void* run_all(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // The report of a stack overflow needs a stack of its own.
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);
  for (const std::string& path : *job->files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      ++job->failures;
      continue;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    graphwarden::fuzz::g_current_input = path.c_str();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    graphwarden::fuzz::g_current_input = nullptr;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  size_t stack_kib = 512;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--stack-kib=", 0) == 0) {
      stack_kib = std::strtoul(arg.c_str() + 12, nullptr, 10);
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      std::vector<std::string> found;
      for (const auto& entry : fs::directory_iterator(arg)) {
        if (entry.is_regular_file()) found.push_back(entry.path().string());
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(arg, ec)) {
      files.push_back(arg);
    } else {
      std::fprintf(stderr, "no such input: %s\n", arg.c_str());
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = report_signal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) sigaction(sig, &action, nullptr);

  Job job{&files};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_kib * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_all, &job) != 0) {
    std::fprintf(stderr, "cannot start the replay thread\n");
    return 2;
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  std::printf("replayed %zu inputs\n", files.size());
  return job.failures == 0 ? 0 : 1;
}
