// The benchmarks' view of this process's memory, from /proc/self.
#pragma once

#include <malloc.h>

#include <fstream>
#include <string>

// tcmalloc's call that hands its free pages back to the system; absent when the program
// allocates through the C library (sanitizer builds), where malloc_trim does that.
extern "C" void MallocExtension_ReleaseFreeMemory(void) __attribute__((weak));

namespace folv::bench {

// Returns the heap's free memory to the system, so that resident memory tells what is held.
inline void release_free_memory() {
  if (MallocExtension_ReleaseFreeMemory != nullptr) MallocExtension_ReleaseFreeMemory();
  malloc_trim(0);
}

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline double status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1));
  }
  return 0;
}

// The same value in MiB.
inline double status_mib(const std::string& key) { return status_kib(key) / 1024; }

// Lowers the peak resident memory to the current one, so that VmHWM tells the peak of
// what follows.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident memory of what follows its construction, above what the process
// held then (freed heap returned to the system first, so the start is not inflated).
class PeakAbove {
 public:
  PeakAbove() : base_mib_((release_free_memory(), status_mib("VmRSS"))) { reset_peak_memory(); }
  double start_mib() const { return base_mib_; }
  double mib() const { return status_mib("VmHWM") - base_mib_; }

 private:
  double base_mib_;
};

}  // namespace folv::bench
