// libjpeg's error handling for every reader and writer of JPEG data (DCT streams, image
// files, cached pictures): its fatal errors, which must not return, jump back to the frame
// that started the work with the library's message kept; its warnings and traces (junk
// before a marker among them, which every reader skips) are dropped. The caller sets the
// jump target with setjmp and keeps no object with a destructor between it and the work.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace folv::pdf {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];

  // Makes these the error handling of `info`, a jpeg_compress_struct or jpeg_decompress_struct.
  template <class Info>
  void install(Info& info) {
    info.err = jpeg_std_error(&manager);
    manager.error_exit = [](j_common_ptr common) {
      auto* errors = reinterpret_cast<JpegErrors*>(common->err);
      common->err->format_message(common, errors->message);
      std::longjmp(errors->jump, 1);
    };
    manager.emit_message = [](j_common_ptr, int) {};
  }
};

}  // namespace folv::pdf
