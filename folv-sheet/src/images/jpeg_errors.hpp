// libjpeg's error handling for our readers: its fatal errors, which must not return, jump
// back to the frame that started the read with the message kept; its warnings (junk before
// a marker among them, which every reader skips) are dropped.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace folv::sheet {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];

  // Makes these the error handling of `info`; the jump target is set by the caller.
  void install(jpeg_decompress_struct& info) {
    info.err = jpeg_std_error(&manager);
    manager.error_exit = [](j_common_ptr common) {
      auto* errors = reinterpret_cast<JpegErrors*>(common->err);
      common->err->format_message(common, errors->message);
      std::longjmp(errors->jump, 1);
    };
    manager.emit_message = [](j_common_ptr, int) {};
  }
};

}  // namespace folv::sheet
