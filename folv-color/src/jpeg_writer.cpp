/*
 * Encodes rows into a JPEG held in memory, with libjpeg writing through a fixed buffer that spills
 * into a growing string. The compressor, its error manager and both output stores live in one heap
 * state, which the callbacks reach through the compressor's client pointer. Creation starts the
 * picture, writes add rows in order, and finishing flushes the tail. In between, the caller may
 * take the bytes gathered so far.
 */
#include "jpeg_writer.hpp"

#include <csetjmp>
#include <utility>

#include <fmt/format.h>

#include "jpeg_errors.hpp"

namespace folv::color {

// Must not move once started, because `info` keeps pointers to the state itself and to its
// `destination`. The writer therefore holds it by unique_ptr and moves only that pointer.
struct JpegWriter::State {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  jpeg_destination_mgr destination{};
  unsigned char buffer[65536];
  std::string out;  // encoded and not yet taken
  std::size_t row_length = 0;
  bool created = false;

  ~State() {
    if (created) jpeg_destroy_compress(&info);
  }
};

namespace {

using State = JpegWriter::State;

State& state_of(j_compress_ptr info) { return *static_cast<State*>(info->client_data); }

// libjpeg calls this at the start of the picture; the spill callback reuses it to make the whole
// buffer free again.
void init_destination(j_compress_ptr info) {
  State& state = state_of(info);
  state.destination.next_output_byte = state.buffer;
  state.destination.free_in_buffer = sizeof state.buffer;
}

// Appends the full buffer whatever `free_in_buffer` says, as libjpeg does not keep that count
// current when it calls here. Returning TRUE lets encoding go on, while FALSE would suspend it.
boolean empty_output_buffer(j_compress_ptr info) {
  State& state = state_of(info);
  state.out.append(reinterpret_cast<const char*>(state.buffer), sizeof state.buffer);
  init_destination(info);
  return TRUE;
}

// The last buffer is usually part full: with 65000 bytes still free, 65536 - 65000 = 536 are
// appended.
void term_destination(j_compress_ptr info) {
  State& state = state_of(info);
  state.out.append(reinterpret_cast<const char*>(state.buffer), sizeof state.buffer - state.destination.free_in_buffer);
}

// The libjpeg calls, each under its own jump target; nothing with a destructor lives in these
// frames, so a long jump skips none.
bool start(State& state, std::uint32_t width, std::uint32_t height, int components, int quality) {
  if (setjmp(state.errors.jump) != 0) return false;
  state.info.client_data = &state;  // kept by the call that creates the compressor
  jpeg_create_compress(&state.info);
  state.created = true;
  state.destination.init_destination = init_destination;
  state.destination.empty_output_buffer = empty_output_buffer;
  state.destination.term_destination = term_destination;
  state.info.dest = &state.destination;
  state.info.image_width = width;
  state.info.image_height = height;
  state.info.input_components = components;
  state.info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&state.info);
  // Has to follow jpeg_set_defaults, which sets the sampling factors itself. Factors count
  // relative to the largest, so 2 means full resolution and 1 half, in both directions.
  if (components == 4) {
    for (int i = 0; i < 4; ++i) {
      const int factor = i == 0 || i == 3 ? 2 : 1;
      state.info.comp_info[i].h_samp_factor = factor;
      state.info.comp_info[i].v_samp_factor = factor;
    }
  }
  // TRUE caps the quantisation values at 255, which a baseline JPEG requires.
  jpeg_set_quality(&state.info, quality, TRUE);
  jpeg_start_compress(&state.info, TRUE);
  return true;
}

// The cast only meets libjpeg's non-const row type; the samples are read, not changed.
bool write_rows(State& state, const unsigned char* rows, std::size_t count) {
  if (setjmp(state.errors.jump) != 0) return false;
  for (std::size_t i = 0; i < count; ++i) {
    JSAMPROW line = const_cast<unsigned char*>(rows + i * state.row_length);
    jpeg_write_scanlines(&state.info, &line, 1);
  }
  return true;
}

bool end(State& state) {
  if (setjmp(state.errors.jump) != 0) return false;
  jpeg_finish_compress(&state.info);
  return true;
}

}  // namespace

JpegWriter::JpegWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
JpegWriter::JpegWriter(JpegWriter&&) noexcept = default;
JpegWriter& JpegWriter::operator=(JpegWriter&&) noexcept = default;
JpegWriter::~JpegWriter() = default;

std::expected<JpegWriter, std::string> JpegWriter::create(std::uint32_t width, std::uint32_t height, int components,
                                                          int quality) {
  // `start` treats every count other than 1 and 3 as CMYK, so others have to be refused here.
  if (components != 1 && components != 3 && components != 4) {
    return std::unexpected(fmt::format("JPEG cannot hold {} components", components));
  }
  if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    return std::unexpected(fmt::format("JPEG cannot hold {} x {} pixels", width, height));
  }
  auto state = std::make_unique<State>();
  // Needed before the first libjpeg call, since creating the compressor can already report an
  // error.
  state->errors.install(reinterpret_cast<j_common_ptr>(&state->info));
  state->row_length = std::size_t{width} * static_cast<std::size_t>(components);
  if (!start(*state, width, height, components, quality)) {
    return std::unexpected(std::string("JPEG encoding: ") + state->errors.message);
  }
  return JpegWriter(std::move(state));
}

// The division is sound because `create` refuses a zero width. With rows of 600 bytes, 1200 bytes
// are two rows and 1500 are an error.
std::expected<void, std::string> JpegWriter::write(std::string_view rows) {
  if (rows.size() % state_->row_length != 0) return std::unexpected(std::string("JPEG encoding: a partial row"));
  if (!write_rows(*state_, reinterpret_cast<const unsigned char*>(rows.data()), rows.size() / state_->row_length)) {
    return std::unexpected(std::string("JPEG encoding: ") + state_->errors.message);
  }
  return {};
}

// Counts only what has spilled from the buffer, so it can stay 0 after rows were written.
std::size_t JpegWriter::pending() const { return state_->out.size(); }

std::string JpegWriter::take() { return std::exchange(state_->out, std::string()); }

// Too few rows make libjpeg fail here. On success the result holds only the bytes not taken
// before, to be appended to those.
std::expected<std::string, std::string> JpegWriter::finish() && {
  if (!end(*state_)) return std::unexpected(std::string("JPEG encoding: ") + state_->errors.message);
  return std::move(state_->out);
}

}  // namespace folv::color
