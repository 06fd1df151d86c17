// The renderer: found by probing for the PDFium library beside the program and then
// on the system search path, with a report of every place looked at; the program's own
// runs in a process of its own.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "folv/render/renderer.hpp"

namespace folv::render {

class RendererState {
 public:
  static RendererState ready(std::unique_ptr<Renderer> renderer);
  static RendererState unavailable(std::string reason);

  bool is_ready() const { return renderer_ != nullptr; }
  // The renderer when Ready, else null.
  Renderer* renderer() const { return renderer_.get(); }
  // When Unavailable, why: the whole probe report.
  const std::string& reason() const { return reason_; }

 private:
  RendererState(std::unique_ptr<Renderer> renderer, std::string reason)
      : renderer_(std::move(renderer)), reason_(std::move(reason)) {}

  std::unique_ptr<Renderer> renderer_;
  std::string reason_;
};

struct ProbeOutcome {
  RendererState state;
  std::string report;
};

// The program's own executable file, from /proc/self/exe.
std::expected<std::filesystem::path, std::error_code> current_executable();

// Tries the candidate places derived from the executable `exe` in order, then the
// system search path, binding the first library that loads; logs every step and
// reports it line by line. Unavailable carries the whole report as its reason.
ProbeOutcome probe_pdfium(const std::expected<std::filesystem::path, std::error_code>& exe);

// The process-wide state: the page renderer process beside the program, which probes
// for the library as probe_pdfium does. The first call starts it (concurrent first
// callers wait for it); the outcome is final for the process, and a renderer process
// that ends is replaced at the next render.
const RendererState& renderer_state();

// The report of the process's probe, absent until it has finished.
std::optional<std::string_view> pdfium_report();

}  // namespace folv::render
