/*
 * Turns a function into one text form and hashes such text into digests. A writer gathers text in
 * a buffer and hands it on in pieces, either to a growing string or to a SHA-256 stream. When a
 * digest is made, the children of stitching and array functions go in as their own digests, kept
 * in a map that the whole recursion shares. Both uses share the writer, so a change to the text
 * form changes digests too.
 */
#include <functional>
#include <memory>

#include "folv/core/digest.hpp"
#include "folv/core/text.hpp"
#include "functions/function.hpp"

namespace folv::color {
namespace {

// Writes the dump in pieces, so a large sample table never sits in memory as text. With
// `digests`, each subfunction is written as its digest, made once.
class DumpWriter {
 public:
  explicit DumpWriter(std::function<void(std::string_view)> put, FunctionDigests* digests = nullptr)
      : put_(std::move(put)), digests_(digests) {}
  // The last piece goes out here, so the target of `put` must outlive the writer and is complete
  // only once the writer is gone.
  ~DumpWriter() { flush(); }
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;

  DumpWriter& text(std::string_view s) {
    buffer_ += s;
    // Tested after the append, so a piece can pass kPiece: 65,530 bytes held plus 10 new ones go
    // out as one piece of 65,540.
    if (buffer_.size() >= kPiece) flush();
    return *this;
  }
  DumpWriter& number(double v) { return text(core::text::debug(v)); }
  DumpWriter& count(std::uint64_t v) { return text(std::to_string(v)); }

  template <class T, class Each>
  DumpWriter& list(const std::vector<T>& items, Each each) {
    text("[");
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text(", ");
      each(items[i]);
    }
    return text("]");
  }
  DumpWriter& numbers(const std::vector<double>& v) {
    return list(v, [this](double x) { number(x); });
  }
  DumpWriter& pairs(const std::vector<NumberPair>& v) {
    return list(v, [this](const NumberPair& p) { text("(").number(p.first).text(", ").number(p.second).text(")"); });
  }

  void function(const PdfFunction& f) {
    text("PdfFunction { domain: ").pairs(f.domain).text(", range: ");
    // An absent range and an empty one stay distinct in the text: None against Some([]).
    if (f.range) {
      text("Some(").pairs(*f.range).text(")");
    } else {
      text("None");
    }
    text(", n_out: ").count(f.n_out).text(", kind: ");
    // The lambda's parameter hides the member functions named kind, so the call needs `this->` to
    // reach the overloads.
    std::visit([this](const auto& kind) { this->kind(kind); }, f.kind.value);
    text(" }");
  }

 private:
  void kind(const FunctionKind::Sampled& k) {
    text("Sampled { size: ").list(k.size, [this](std::uint64_t s) { count(s); });
    text(", encode: ").pairs(k.encode).text(", decode: ").pairs(k.decode).text(", max: ").number(k.max);
    text(", samples: ").numbers(k.samples).text(" }");
  }
  void kind(const FunctionKind::Exponential& k) {
    text("Exponential { c0: ").numbers(k.c0).text(", c1: ").numbers(k.c1).text(", n: ").number(k.n).text(" }");
  }
  void subfunction(const SharedFunction& f) {
    // Without a map the child is written in full, to whatever depth it nests.
    if (digests_ == nullptr) return function(*f);
    text("#").text(function_digest(*f, *digests_));
  }

  void kind(const FunctionKind::Stitching& k) {
    text("Stitching { functions: ").list(k.functions, [this](const SharedFunction& f) { subfunction(f); });
    text(", bounds: ").numbers(k.bounds).text(", encode: ").pairs(k.encode).text(" }");
  }
  void kind(const FunctionKind::Calculator& k) { text("Calculator(").block(k.program).text(")"); }
  void kind(const FunctionKind::Array& k) {
    text("Array(").list(k.functions, [this](const SharedFunction& f) { subfunction(f); }).text(")");
  }

  DumpWriter& block(const CalcBlock& items) {
    return list(items, [this](const CalcItem& item) {
      if (const auto* i = std::get_if<std::int32_t>(&item.value)) {
        text("Int(").text(std::to_string(*i)).text(")");
      } else if (const auto* d = std::get_if<double>(&item.value)) {
        text("Real(").number(*d).text(")");
      } else if (const auto* op = std::get_if<CalcOp>(&item.value)) {
        text("Op(").text(calc_op_name(*op)).text(")");
      } else if (const auto* conditional = std::get_if<CalcItem::If>(&item.value)) {
        text("If(").block(conditional->block).text(")");
      } else {
        const auto& branches = std::get<CalcItem::IfElse>(item.value);
        text("IfElse(").block(branches.then_block).text(", ").block(branches.else_block).text(")");
      }
    });
  }

  void flush() {
    if (buffer_.empty()) return;
    put_(buffer_);
    buffer_.clear();
  }

  static constexpr std::size_t kPiece = 1 << 16;
  std::function<void(std::string_view)> put_;
  FunctionDigests* digests_;
  std::string buffer_;
};

}  // namespace

std::string function_dump(const PdfFunction& function) {
  std::string out;
  // The writer is a temporary that dies at the end of this statement, which flushes the rest into
  // `out` before it is returned.
  DumpWriter([&out](std::string_view piece) { out += piece; }).function(function);
  return out;
}

const std::string& function_digest(const PdfFunction& function, FunctionDigests& known) {
  // The key is the address, not the content, so entries hold only while the functions stay alive
  // and unchanged.
  if (auto found = known.find(&function); found != known.end()) return found->second;
  core::Sha256Stream digest;
  // Children add their own entries to `known` during this statement. Its end destroys the writer,
  // so the last piece is hashed before finish() below.
  DumpWriter([&digest](std::string_view piece) { digest.update(piece); }, &known).function(function);
  return known.emplace(&function, std::move(digest).finish()).first->second;
}

std::string function_digest(const PdfFunction& function) {
  FunctionDigests known;
  // The return type is a value, so the digest is copied out before the local map dies.
  return function_digest(function, known);
}

}  // namespace folv::color
