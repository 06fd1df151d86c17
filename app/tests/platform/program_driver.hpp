// Driving the installed program through its page: a WebDriver server starts it with
// throw-away home folders, and the helpers here look at the page, type, press and choose
// the way a user would, each step waiting for what the page shows.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <folv/core/json.hpp>

#include "fixtures.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "platform/webdriver_client.hpp"
#include "required_tool.hpp"

namespace folvane::testing {

using namespace std::chrono_literals;
using folv::core::Json;

inline bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  for (std::string_view rest = path; !rest.empty();) {
    const std::string_view folder = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
    if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// This process's environment with the display and throw-away home folders of the test,
// and automation allowed; the WebDriver server passes it on to the program.
inline std::vector<std::string> program_environment(const std::filesystem::path& home, const std::string& display) {
  const std::vector<std::string> own = {
      "DISPLAY=" + display,
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "FOLVANE_AUTOMATION=1",
  };
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = name == "WAYLAND_DISPLAY" || std::any_of(own.begin(), own.end(), [&](const std::string& o) {
                            return o.starts_with(name) && o.size() > name.size() && o[name.size()] == '=';
                          });
    if (!replaced) env.emplace_back(text);
  }
  env.insert(env.end(), own.begin(), own.end());
  return env;
}

// The end of the output of the server and the program, for a failure message.
inline std::string output_tail(const std::filesystem::path& log) {
  const std::string text = input_fixtures::read_bytes(log);
  constexpr std::size_t kTail = 4000;
  return "\n--- output of the WebDriver server and the program ---\n" +
         (text.size() > kTail ? "…" + text.substr(text.size() - kTail) : text);
}

// What the page shows.
constexpr char kProbe[] = R"(return {
  job: document.getElementById('status')?.textContent ?? null,
  inputs: [...document.querySelectorAll('#inputs .file-name')].map((item) => item.textContent),
  input_status: document.querySelector('#inputs .status')?.textContent ?? null,
  plan: document.querySelector('#plan .summary')?.textContent ?? null,
  scale: document.querySelector('#plan .scale')?.textContent ?? null,
  warnings: [...document.querySelectorAll('#plan .warnings li')].map((item) => item.textContent),
  layout_status: document.querySelector('#layout .status')?.textContent ?? null,
  marks_status: document.querySelector('#marks .status')?.textContent ?? null,
  bleed: document.querySelector('#layout [name=bleed_all]')?.value ?? null,
  export_status: document.querySelector('#export .status')?.textContent ?? null,
  export_running: !(document.querySelector('#export progress')?.hidden ?? true),
  findings: [...document.querySelectorAll('#export .findings:not([hidden]) li')].map((item) => item.textContent),
  templates: [...document.querySelectorAll('#templates .template-name')].map((item) => item.textContent),
  template_status: document.querySelector('#templates .status')?.textContent ?? null,
  profiles: [...document.querySelectorAll('#settings ul.profiles li')].map((item) => item.dataset.id),
  printers: [...document.querySelectorAll('#settings ul.profiles [name=name]')].map((field) => field.value),
  shifts: [...document.querySelectorAll('#settings ul.profiles [name=shift_x]')].map((field) => field.value),
  layout_printers: [...document.querySelectorAll('#layout select[name=printer_profile] option')].map((option) => option.textContent),
  profiles_status: document.querySelector('#settings .profiles-status')?.textContent ?? null,
  calibration_status: document.querySelector('#settings form.calibration .status')?.textContent ?? null,
  job_name: document.querySelector('#job-name input').value,
  thumbnails: [...document.querySelectorAll('#inputs img.thumb')].filter((image) => !image.hidden && image.complete && image.naturalWidth > 0).length,
  preview_status: document.querySelector('#preview .status')?.textContent ?? null,
  preview_where: document.querySelector('#preview .where')?.textContent ?? null,
  spots: [...document.querySelectorAll('#inputs .spots:not([hidden])')].map((line) => line.textContent),
};)";

// How long any one step may take on a loaded machine; waits end as soon as their
// condition holds, so this only bounds a step that never comes.
constexpr std::chrono::seconds kPatience{120};

inline bool text_starts_with(const Json& page, const char* key, std::string_view prefix) {
  return page[key].is_string() && page[key].get<std::string>().starts_with(prefix);
}

// Looks at the page until `ready` holds, failing when `stuck` says it never will or when
// `timeout` passes; the page last seen.
inline Result<Json> wait_for_page(WebDriverSession& session, std::string_view what, std::chrono::milliseconds timeout,
                                  const std::function<bool(const Json&)>& ready,
                                  const std::function<bool(const Json&)>& stuck = nullptr) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto page = session.execute(kProbe);
    if (!page) return std::unexpected(fmt::format("looking at the page while waiting for {}: {}", what, page.error()));
    if (ready(*page)) return page;
    if (stuck && stuck(*page)) {
      return std::unexpected(fmt::format("waiting for {}, the page showed {}", what, folv::core::write_json(*page)));
    }
    if (Clock::now() >= deadline) {
      return std::unexpected(fmt::format("no {} within {} s; the page showed {}", what,
                                         std::chrono::duration_cast<std::chrono::seconds>(timeout).count(),
                                         folv::core::write_json(*page)));
    }
    std::this_thread::sleep_for(100ms);
  }
}

// Runs `script` on the page until what it returns makes `ready` hold; fails once the
// patience runs out, with what it returned last.
inline Result<Json> wait_for_script(WebDriverSession& session, std::string_view script, std::string_view what,
                                    const std::function<bool(const Json&)>& ready) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto shown = session.execute(script);
    if (!shown) return shown;
    if (ready(*shown)) return shown;
    if (Clock::now() >= deadline)
      return std::unexpected(fmt::format("no {}: the page showed {}", what, folv::core::write_json(*shown)));
    std::this_thread::sleep_for(100ms);
  }
}

// Types `text` into the field matching `selector`, replacing what it held.
inline Result<void> type_into(WebDriverSession& session, std::string_view selector, std::string_view text) {
  auto field = session.find(selector);
  if (!field) return std::unexpected(field.error());
  if (auto cleared = session.clear(*field); !cleared) return cleared;
  return session.send_keys(*field, text);
}

// Where the element matching `arguments[0]` lies once brought into the middle of its
// scrolled box, whether it takes clicks, and whether the sheet preview above the export
// form may still change its height (a picture rendering or loading); null when there is
// no such element.
constexpr char kPressTarget[] = R"(
const element = document.querySelector(arguments[0]);
if (!element) return null;
element.scrollIntoView({block: 'center'});
const box = element.getBoundingClientRect();
const picture = document.querySelector('#preview .frame img');
return {box: [box.x, box.y, box.width, box.height], enabled: !element.disabled,
        settling: document.querySelector('#preview .status')?.textContent === 'Rendering\u2026' ||
                  (picture !== null && picture.hasAttribute('src') && !picture.complete)};)";

// Clicks the element matching `selector` once it can take the click: in the middle of its
// scrolled box (WebDriver scrolls the page, not the settings dialog's own scroll),
// enabled, the preview not about to change its height, and lying still for three looks
// in a row. WebDriver aims at the element's centre before it sends the click, so an
// element that moves in between is missed without an error.
inline Result<void> press(WebDriverSession& session, std::string_view selector) {
  const auto deadline = Clock::now() + kPatience;
  Json last;
  for (int still = 0; still < 3;) {
    auto target = session.execute(kPressTarget, Json::array({selector}));
    if (!target) return std::unexpected(target.error());
    if (target->is_null()) return std::unexpected(fmt::format("no element '{}' on the page", selector));
    const bool ready = (*target)["enabled"] == true && (*target)["settling"] == false;
    still = ready && (*target)["box"] == last["box"] ? still + 1 : 0;
    last = std::move(*target);
    if (Clock::now() >= deadline) {
      return std::unexpected(
          fmt::format("'{}' never lay still and enabled: {}", selector, folv::core::write_json(last)));
    }
    if (still < 3) std::this_thread::sleep_for(150ms);
  }
  auto button = session.find(selector);
  if (!button) return std::unexpected(button.error());
  return session.click(*button);
}

// A step of a user's way through the page that stops at the first failure.
#define FOLV_STEP(step) \
  if (auto done = (step); !done) return std::unexpected(done.error())

// Replaces the text of the field matching `selector` as a user does: all of it selected
// and typed over, then Tab to leave the field, which is when the page sends it. Unlike
// `type_into`, no empty value is sent on the way.
inline Result<void> retype(WebDriverSession& session, std::string_view selector, std::string_view text) {
  auto field = session.find(selector);
  if (!field) return std::unexpected(field.error());
  // Typing keeps a selection the field already has when it has the focus.
  FOLV_STEP(session.execute("const field = document.querySelector(arguments[0]); field.focus(); field.select();",
                            Json::array({selector})));
  return session.send_keys(*field, fmt::format("{}\uE004", text));
}

// Picks the option with `value` in the select matching `select`, as a click would.
inline Result<void> choose(WebDriverSession& session, std::string_view select, std::string_view value) {
  return press(session, fmt::format("{} option[value=\"{}\"]", select, value));
}

// Runs `edit` on the control matching `selector` and waits until the page has drawn that
// control anew from the job's reply, holding `value`, with the status line matching
// `status` empty. The next edit then starts from a page drawn from a job that holds this one.
inline Result<void> kept(WebDriverSession& session, std::string_view selector, std::string_view value,
                         std::string_view status, const std::function<Result<void>()>& edit) {
  constexpr char kMark[] = "const control = document.querySelector(arguments[0]); if (control) control.folvOld = true;";
  constexpr char kLook[] = R"(const control = document.querySelector(arguments[0]);
return {drawn: control !== null && control.folvOld !== true, value: control?.value ?? null,
        status: document.querySelector(arguments[1])?.textContent ?? null};)";
  FOLV_STEP(session.execute(kMark, Json::array({selector})));
  FOLV_STEP(edit());
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto shown = session.execute(kLook, Json::array({selector, status}));
    if (!shown) return std::unexpected(shown.error());
    if ((*shown)["drawn"] == true) {
      if ((*shown)["value"] == std::string(value) && (*shown)["status"] == "") return {};
      return std::unexpected(
          fmt::format("'{}' set to '{}' came back as {}", selector, value, folv::core::write_json(*shown)));
    }
    if (Clock::now() >= deadline) {
      return std::unexpected(
          fmt::format("'{}' set to '{}' was not drawn again: {}", selector, value, folv::core::write_json(*shown)));
    }
    std::this_thread::sleep_for(100ms);
  }
}

inline Result<void> retype_kept(WebDriverSession& session, std::string_view selector, std::string_view text,
                                std::string_view status) {
  return kept(session, selector, text, status, [&] { return retype(session, selector, text); });
}

inline Result<void> choose_kept(WebDriverSession& session, std::string_view select, std::string_view value,
                                std::string_view status) {
  return kept(session, select, value, status, [&] { return choose(session, select, value); });
}

// Adds `input` by its path to the job shown and waits until the list shows `listed`.
inline Result<Json> add_file(WebDriverSession& session, const std::filesystem::path& input, std::string_view listed) {
  FOLV_STEP(type_into(session, "#inputs input[name=path]", input.string()));
  FOLV_STEP(press(session, "#inputs button[name=add]"));
  return wait_for_page(
      session, "added input", kPatience,
      [&](const Json& page) { return page["inputs"] == Json::array({listed}) && page["input_status"] == ""; },
      [](const Json& page) { return page["input_status"] != "" && page["input_status"] != "Adding\u2026"; });
}

// Waits for the new job, adds `input` by its path and waits until the list shows `listed`.
inline Result<Json> add_input(WebDriverSession& session, const std::filesystem::path& input, std::string_view listed) {
  auto job = wait_for_page(
      session, "job", kPatience, [](const Json& page) { return page["job"] == ""; },
      [](const Json& page) { return text_starts_with(page, "job", "No job"); });
  if (!job) return job;
  return add_file(session, input, listed);
}

// Types the output path and presses Export; the page as the export started. The press
// counts once the export's message changed from the one before it, which the next
// export's always does (another path, or another outcome).
inline Result<Json> start_export(WebDriverSession& session, const std::filesystem::path& output) {
  FOLV_STEP(type_into(session, "#export input[name=output_path]", output.string()));
  auto before = session.execute(kProbe);
  if (!before) return before;
  FOLV_STEP(press(session, "#export button[name=start]"));
  // The page answers the press at once ("Starting…"); the wait only covers a slow machine.
  return wait_for_page(session, "the export started by the press", 30s, [&](const Json& page) {
    return page["export_status"] != (*before)["export_status"] || page["export_running"] == true;
  });
}

// Exports to `output` and waits for the export's final message.
inline Result<Json> export_to(WebDriverSession& session, const std::filesystem::path& output,
                              std::chrono::milliseconds timeout) {
  if (auto started = start_export(session, output); !started) return started;
  return wait_for_page(session, "end of the export", timeout,
                       [](const Json& page) { return text_starts_with(page, "export_status", "Export"); });
}

// The data-merge screen as the page draws it from the job: the rows of its lists (one
// object of control name → value per record), its status line, the placeholder syntax,
// the attached source and the record preview's picture.
constexpr char kDataMerge[] = R"(
const rows = (list) => [...document.querySelectorAll(`#vdp .${list} li`)].map((item) => Object.fromEntries(
  [...item.querySelectorAll('input, select')].map((field) => [field.name, field.type === 'checkbox' ? field.checked : field.value])));
const picture = document.querySelector('#vdp .record-preview img');
return {fields: rows('vdp-fields'), counters: rows('counters'), barcodes: rows('barcodes'),
        status: document.querySelector('#vdp > .status').textContent,
        syntax: document.querySelector('#vdp select[name=placeholder_syntax]').value,
        source: document.querySelector('#vdp form.source .current').textContent,
        record_status: document.querySelector('#vdp .record-preview .status').textContent,
        record_picture: !picture.hidden && picture.complete && picture.naturalWidth > 0
                            ? [picture.naturalWidth, picture.naturalHeight] : null};)";

// Looks at the data-merge screen until `ready` holds; fails when its status line shows an
// error (not work in progress, "Attaching…") or the patience runs out.
inline Result<Json> wait_for_data_merge(WebDriverSession& session, std::string_view what,
                                        const std::function<bool(const Json&)>& ready) {
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    auto shown = session.execute(kDataMerge);
    if (!shown) return shown;
    if (ready(*shown)) return shown;
    const std::string status = (*shown)["status"].get<std::string>();
    if ((status != "" && !status.ends_with("\u2026")) || Clock::now() >= deadline) {
      return std::unexpected(fmt::format("no {}: the data merge showed {}", what, folv::core::write_json(*shown)));
    }
    std::this_thread::sleep_for(100ms);
  }
}

// Starts the installed program under a WebDriver server, with its home folders in `dir`;
// runs `drive` on its page, then closes the session and checks that the program quits.
// The page as `drive` left it.
inline Result<Json> drive_program(const std::filesystem::path& dir, const std::string& display,
                                  const std::function<Result<Json>(WebDriverSession&)>& drive) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "folvane";
  if (!std::filesystem::exists(program)) return std::unexpected(program.string() + " is not built");
  const std::filesystem::path log = dir / "webdriver.log";
  auto server = WebDriverServer::start(program_environment(dir, display), log, kPatience);
  if (!server) return std::unexpected(server.error() + output_tail(log));
  auto session = WebDriverSession::open(**server, program, {}, kPatience);
  if (!session) return std::unexpected(session.error() + output_tail(log));
  session->set_command_timeout(kPatience);
  const auto pid = (*server)->started_program(program);
  if (!pid) return std::unexpected(pid.error());
  const ProcessWatch running(*pid);
  if (!running.valid()) return std::unexpected(std::string("the program's process cannot be watched"));

  auto page = drive(*session);
  const auto closed = session->close();
  if (!page) return std::unexpected(page.error() + output_tail(log));
  // Deleting the session closes the page's view, which should make the program quit.
  if (!closed) return std::unexpected(closed.error() + " (the program did not quit when its view was closed)");
  if (!running.ended_within(kPatience))
    return std::unexpected(std::string("the program still runs after its session ended"));
  return page;
}

// A page rendered by pdftoppm at 36 dpi as a greyscale PGM: one pixel per 2 points.
struct GreyPage {
  int width = 0, height = 0;
  std::string pixels;  // rows from the top

  static GreyPage read(const std::string& pgm) {
    std::istringstream in(pgm);
    std::string magic;
    GreyPage page;
    int max = 0;
    in >> magic >> page.width >> page.height >> max;
    const std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
    if (magic != "P5" || start + static_cast<std::size_t>(page.width) * page.height > pgm.size()) return {};
    page.pixels = pgm.substr(start, static_cast<std::size_t>(page.width) * page.height);
    return page;
  }

  // The grey level at (x, y) points from the lower-left corner; -1 outside the page.
  int at(double x_pt, double y_pt) const {
    const int x = static_cast<int>(x_pt / 2), y = height - 1 - static_cast<int>(y_pt / 2);
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * width + x]);
  }
};

// The grey level at (x, y) points of a rendered page; -1 outside it.
inline int grey_at(const std::string& pgm, double x_pt, double y_pt) { return GreyPage::read(pgm).at(x_pt, y_pt); }

// Page `page` of `pdf` rendered at 36 dpi in grey, through `stem`.pgm; an empty page when
// pdftoppm fails.
inline GreyPage render_grey(const std::filesystem::path& pdf, int page, const std::filesystem::path& stem) {
  const auto render =
      folv::pdf::testing::run_tool(fmt::format("pdftoppm -r 36 -gray -f {} -l {} -singlefile {} {}", page, page,
                                               folv::pdf::testing::quote(pdf), folv::pdf::testing::quote(stem)));
  if (render.status != 0) return {};
  return GreyPage::read(input_fixtures::read_bytes(stem.string() + ".pgm"));
}

// The pages of a PDF as qpdf counts them; -1 when it cannot.
inline int page_count(const std::filesystem::path& pdf) {
  const auto pages = folv::pdf::testing::run_tool("qpdf --show-npages " + folv::pdf::testing::quote(pdf));
  return pages.status == 0 ? std::atoi(pages.output.c_str()) : -1;
}

inline bool qpdf_checks(const std::filesystem::path& pdf) {
  return folv::pdf::testing::run_tool("qpdf --check " + folv::pdf::testing::quote(pdf)).status == 0;
}

constexpr double kPointsPerMm = 72 / 25.4;

// `count` pages, each a `w` × `h` pt trim box with `bleed` pt around it and `content`
// drawn on it; the bleed is declared by a bleed box when `bleed_box` holds.
inline std::string pdf_of(int count, double w, double h, double bleed, const std::string& content,
                          bool bleed_box = false) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)};
  std::string kids;
  for (int page = 0; page < count; ++page) {
    kids += fmt::format("{} 0 R ", objects.size() + 1);
    const std::string bleed_entry =
        bleed_box ? fmt::format("/BleedBox [0 0 {:.2f} {:.2f}] ", w + 2 * bleed, h + 2 * bleed) : "";
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.2f} {:.2f}] {}/TrimBox [{:.2f} {:.2f} {:.2f} {:.2f}] "
                    "/Resources << >> /Contents 3 0 R >>",
                    w + 2 * bleed, h + 2 * bleed, bleed_entry, bleed, bleed, bleed + w, bleed + h));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count);
  return input_fixtures::pdf_from_objects(objects);
}

// A page dark all over, bleed included.
inline std::string dark_fill(double w, double h) { return fmt::format("0 g 0 0 {:.2f} {:.2f} re f", w, h); }

#define FOLV_SKIP_WITHOUT_WINDOW()                                        \
  TestDisplay display;                                                    \
  FOLV_SKIP_WITHOUT(!display.name().empty(), "no X display and no Xvfb"); \
  FOLV_SKIP_WITHOUT(on_path("WebKitWebDriver"), "no WebKitWebDriver on PATH (package webkit2gtk-driver)")

}  // namespace folvane::testing
