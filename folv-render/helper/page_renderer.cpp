// The page renderer process: PDFium, bound as the program would bind it, serving the
// program's render requests one at a time (folv/render/renderer_probe.hpp starts it).
// Whatever PDFium does to this process (an abort on exhausted memory, a crash, a page
// past the time limit) fails that one request; the program starts a new renderer.
#include <cstdio>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "folv/io/helper_service.hpp"
#include "folv/render/renderer_probe.hpp"
#include "page_render_protocol.hpp"
#include "pdfium_renderer.hpp"

namespace {

using namespace folv::render;

std::string answer(const ProbeOutcome& outcome, std::string_view request) {
  const auto kind = request_kind(request);
  if (kind == PageRequest::Probe) return probe_reply({outcome.state.is_ready(), outcome.report});
  const auto render = read_render_request(request);
  if (!render) return render_reply(std::unexpected(RenderError::other("the request does not read")));
  auto* renderer = dynamic_cast<PdfiumRenderer*>(outcome.state.renderer());
  if (renderer == nullptr) return render_reply(std::unexpected(RenderError::other(outcome.report)));
  // Drawn straight onto the canvas the program reads the pixels from.
  return render_reply(renderer->render_page_to(render->path, render->page, render->dpi,
                                               [](std::uint32_t width, std::uint32_t height) {
                                                 std::span<char> canvas =
                                                     folv::io::helper_canvas(std::size_t{width} * height * 4);
                                                 return reinterpret_cast<std::uint8_t*>(canvas.data());
                                               }));
}

}  // namespace

int main(int argc, char** argv) {
  // The socket is the program's; what the probe logs it reports to the program, which logs
  // it. Warnings go to standard error.
  auto log = spdlog::stderr_logger_mt("folvane-page-renderer");
  log->set_level(spdlog::level::warn);
  spdlog::set_default_logger(std::move(log));
  // The library is loaded first, so that the memory limit counts from what it holds.
  const ProbeOutcome outcome = probe_pdfium(current_executable());
  if (!folv::io::apply_helper_limits(argc, argv)) {
    std::fputs("this program is started by Folvane to render pages\n", stderr);
    return 2;
  }
  return folv::io::serve_helper_requests([&](std::string_view request) { return answer(outcome, request); });
}
