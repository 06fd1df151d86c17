/*
 * Makes a two-page PDF for measuring how far a printer shifts the back of a sheet against the
 * front. Both pages carry the same marks, so the distance between the two crosses, seen through
 * the paper, is the shift; only the text differs. The command checks the size and the path, the
 * PDF is built whole in memory, objects and cross-reference stream by hand, and it reaches its
 * target through a temporary file and a rename. Lengths are in points, with the origin at the
 * bottom left.
 */
#include "folvane/export/duplex_calibration.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "folv/core/log.hpp"
#include "folv/core/text.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/syntax.hpp"
#include "folvane/export/output_path.hpp"
#include "folvane/files/path_text.hpp"

namespace folvane {

namespace fs = std::filesystem;
namespace pdf = folv::pdf;

namespace {

// 72 points per inch over 25.4 mm per inch.
constexpr double kPtPerMm = 2.834645669291339;
constexpr double kMinSide = 1;
constexpr double kMaxSide = 20000;

// Content operations, one a line: operands as 32-bit reals, then the operator.
class Content {
 public:
  void op(std::string_view text) { line() += text; }
  void op(std::initializer_list<double> operands, std::string_view oper) {
    std::string& out = line();
    for (double v : operands) {
      out += folv::core::text::display(static_cast<float>(v));
      out += ' ';
    }
    out += oper;
  }
  void stroke_line(double x1, double y1, double x2, double y2) {
    op({x1, y1}, "m");
    op({x2, y2}, "l");
    op("S");
  }
  std::string take() { return std::move(out_); }

 private:
  // Puts the line break before each operation but the first, so the content has no trailing
  // newline.
  std::string& line() {
    if (!out_.empty()) out_ += '\n';
    return out_;
  }
  std::string out_;
};

pdf::Object real(double v) { return pdf::Object::real(static_cast<float>(v)); }
pdf::Object ref(std::uint32_t n) { return pdf::Object(pdf::ObjectId{n, 0}); }

// The page has no resources of its own; it inherits the font from the page tree node, its parent.
pdf::Dictionary page_dict(std::uint32_t parent, double width, double height, std::uint32_t contents) {
  return pdf::Dictionary{
      {"Type", pdf::Object::name("Page")},
      {"Parent", ref(parent)},
      {"MediaBox", pdf::Array{pdf::Object::integer(0), pdf::Object::integer(0), real(width), real(height)}},
      {"Contents", ref(contents)}};
}

void remove_temp(const fs::path& temp) {
  std::error_code ec;
  fs::remove(temp, ec);
  if (ec) {
    folv::core::logger("folvane_lib::calibration")
        ->error("cannot remove calibration temp file: {} path={}", ec.message(), path_text(temp));
  }
}

}  // namespace

std::string calibration_content(double w, double h) {
  const double cx = w * 0.5;
  const double cy = h * 0.5;
  // Each arm reaches 10 mm, about 28.35 points, from the centre, which is where the last of the
  // ten ticks falls.
  const double arm = 10 * kPtPerMm;
  const double square = 5 * kPtPerMm;
  Content c;
  c.op("q");
  c.op("0 0 0 1 K");
  c.op("0.25 w");
  c.op("[3 3] 0 d");
  c.stroke_line(0, cy, w, cy);
  c.stroke_line(cx, 0, cx, h);
  // Back to solid lines: the dashes were for the full-length centre lines, and the cross, ticks
  // and squares drawn next must not have them.
  c.op("[] 0 d");
  c.stroke_line(cx + -arm, cy, cx + arm, cy);
  c.stroke_line(cx, cy + -arm, cx, cy + arm);
  for (int j = 1; j <= 10; ++j) {
    // Ticks stand every 0.5 mm on both sides of the centre. For j = 1 the tick is 0.5 mm out and
    // reaches 1.5 mm to either side of the axis; for j = 2 it is 1 mm out and reaches 3 mm, so the
    // whole millimetres show longer.
    const double t = (j * 0.5) * kPtPerMm;
    const double l = j % 2 == 1 ? 4.251968503937008 : 8.503937007874017;
    c.stroke_line(cx + t, cy - l, cx + t, cy + l);
    c.stroke_line(cx - t, cy - l, cx - t, cy + l);
    c.stroke_line(cx - l, cy + t, cx + l, cy + t);
    c.stroke_line(cx - l, cy - t, cx + l, cy - t);
  }
  // The lower left point of each 5 mm square, set so that its outer sides lie on the sheet's
  // edges.
  const std::array<std::array<double, 2>, 4> corners{
      {{0, 0}, {w + -square, 0}, {0, h + -square}, {w + -square, h + -square}}};
  for (const auto& [x, y] : corners) {
    c.op("S");  // closes nothing: no path is open
    c.op({x, y}, "m");
    c.op({x + square, y}, "l");
    c.op({x + square, y + square}, "l");
    c.op({x, y + square}, "l");
    c.op("h");
    c.op("S");
  }
  c.op("Q");
  return c.take();
}

std::string calibration_text(double h, bool back) {
  constexpr double size = 7;
  constexpr double leading = 9;
  // Short lines: they stay within the top-left quarter of an A4 sheet.
  const std::vector<std::string_view> lines =
      back ? std::vector<std::string_view>{
                 "BACK: the printer's shift is read on this side.",
                 "Hold the sheet to the light, this side towards you,",
                 "this text upright. Measure how far the front's cross,",
                 "seen through the sheet, lies from this side's cross",
                 "(ticks every 0.5 mm): right is + x, up is + y.",
                 "Enter those mm as the printer's Shift x and Shift y;",
                 "they hold for either turn.",
             }
           : std::vector<std::string_view>{
                 "FRONT. Print both sides of one sheet as the",
                 "jobs are printed, then read the shift on the back.",
             };
  Content c;
  c.op("BT");
  c.op("0 0 0 1 k");
  c.op("/F1 " + folv::core::text::display(static_cast<float>(size)) + " Tf");
  // The first baseline: 12 mm in from the left, and 12 mm plus the font size down from the top. On
  // a sheet 842 points high that is 842 - 34.02 - 7, about 801.
  c.op({12 * kPtPerMm, h - 12 * kPtPerMm - size}, "Td");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Td moves relative to the start of the current line, so each later line needs only the
    // leading.
    if (i) c.op({0, -leading}, "Td");
    std::string shown;
    pdf::syntax::append_object(shown, pdf::Object::string(lines[i]));
    c.op(shown + " Tj");
  }
  c.op("ET");
  return c.take();
}

// The references are written as plain numbers and rely on the order of the calls: 1 the page tree,
// 2 and 3 the front and back contents, 4 and 5 their pages, 6 the catalog, 7 the font. Adding an
// object in between shifts every later number, and the fixed /Root, /Size and /Index below with
// them.
std::string calibration_pdf(double width, double height) {
  const std::string marks = calibration_content(width, height);
  pdf::Document doc;
  doc.set({1, 0}, pdf::Object());  // the page tree, filled in once its kids exist
  doc.add(pdf::Stream::make({}, marks + '\n' + calibration_text(height, false)));
  doc.add(pdf::Stream::make({}, marks + '\n' + calibration_text(height, true)));
  doc.add(page_dict(1, width, height, 2));
  doc.add(page_dict(1, width, height, 3));
  doc.set({1, 0}, pdf::Dictionary{{"Type", pdf::Object::name("Pages")},
                                  {"Kids", pdf::Array{ref(4), ref(5)}},
                                  {"Count", pdf::Object::integer(2)},
                                  {"Resources", pdf::Dictionary{{"Font", pdf::Dictionary{{"F1", ref(7)}}}}}});
  doc.add(pdf::Dictionary{{"Type", pdf::Object::name("Catalog")}, {"Pages", ref(1)}});
  doc.add(pdf::Dictionary{{"Type", pdf::Object::name("Font")},
                          {"Subtype", pdf::Object::name("Type1")},
                          {"BaseFont", pdf::Object::name("Helvetica")},
                          {"Encoding", pdf::Object::name("WinAnsiEncoding")}});

  // The layout of this file is fixed: objects 1 to 7, then an unfiltered
  // cross-reference stream of eight rows, type 1 with 4-byte offsets.
  std::string out = "%PDF-1.7\n%\xBB\xAD\xC0\xDE\n";
  std::string rows;
  for (const auto& [id, object] : doc.objects()) {
    // Taken before the object is written, as a row must point at its "n 0 obj". The header is 15
    // bytes long, so the first object's row is 01, 00 00 00 0F, 00 00: type, big-endian offset,
    // generation.
    const auto offset = static_cast<std::uint32_t>(out.size());
    rows += '\x01';
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((offset >> shift) & 0xff);
    rows += std::string("\0\0", 2);
    out += fmt::format("{} 0 obj\n", id.number);
    if (const pdf::Stream* stream = object.as_stream()) {
      // Only /Length is written from the stream's dictionary, which is enough because the contents
      // are made with an empty one and no filter.
      out += fmt::format("<< /Length {} >>\nstream\n", stream->bytes().size());
      out += stream->bytes();
      out += "\nendstream";
    } else {
      pdf::syntax::append_object(out, object);
    }
    out += "\nendobj\n";
  }
  const auto xref = static_cast<std::uint32_t>(out.size());
  // The stream's row for itself, object 8. It must be added before rows.size() is taken for
  // /Length: eight rows of 7 bytes make 56.
  rows += '\x01';
  for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((xref >> shift) & 0xff);
  rows += std::string("\0\0", 2);
  out += fmt::format("8 0 obj\n<< /Root 6 0 R /Type /XRef /Size 9 /W [1 4 2] /Index [1 8] /Length {} >>\nstream\n",
                     rows.size());
  out += rows;
  out += fmt::format("\nendstream\nendobj\n\nstartxref\n{}\n%%EOF", xref);
  return out;
}

std::expected<void, CalibrationError> write_calibration_pdf(double width, double height, const fs::path& target) {
  using Kind = CalibrationError::Kind;
  const std::string bytes = calibration_pdf(width, height);
  if (!target.has_filename()) {
    return std::unexpected(
        CalibrationError(Kind::NoFileName, fmt::format("Output path has no file name: {}", path_text(target))));
  }
  // In the target's own directory, so the rename stays on one file system; cal.pdf written by
  // process 42 goes through .cal.pdf.42.tmp.
  const fs::path temp = target.parent_path() / fmt::format(".{}.{}.tmp", path_text(target.filename()), ::getpid());
  const auto write_error = [&](std::string reason) {
    remove_temp(temp);
    return std::unexpected(
        CalibrationError(Kind::Write, fmt::format("Cannot write {}: {}", path_text(target), reason)));
  };
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return write_error(std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved because fclose may overwrite errno before the failed write is reported.
  const int saved_errno = errno;
  // fclose stands first in the condition so that the file is closed even after a short write; its
  // own failure counts too, since buffered bytes may reach the disk only then.
  if (std::fclose(file) != 0 || !written) return write_error(std::strerror(written ? errno : saved_errno));
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    remove_temp(temp);
    return std::unexpected(CalibrationError(
        Kind::Move, fmt::format("Cannot move calibration PDF to {}: {}", path_text(target), ec.message())));
  }
  return {};
}

CommandResult duplex_calibration_export(double width, double height, const std::string& output_path) {
  // Stated as a negated range so that NaN, which fails every comparison, is refused as well; 1 and
  // 20000 themselves are accepted.
  if (!(width >= kMinSide && width <= kMaxSide && height >= kMinSide && height <= kMaxSide)) {
    return std::unexpected(std::string("Sheet dimensions must be between 1 and 20000 points"));
  }
  auto path = validate_output_path(output_path);
  if (!path) return std::unexpected(path.error().message());
  if (auto written = write_calibration_pdf(width, height, *path); !written) {
    return std::unexpected(written.error().message());
  }
  // Replies with the path as the caller gave it, not the validated form that was written to.
  return folv::core::to_json_text(output_path);
}

}  // namespace folvane
