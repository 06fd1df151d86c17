// libjpeg's errors as a long jump back to the call that started the failing work, with the
// library's message kept.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace folv::color {

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];

  // Points `info`'s error handling here: messages are not printed, a failure jumps.
  void install(j_common_ptr info) {
    info->err = jpeg_std_error(&base);
    base.error_exit = [](j_common_ptr failed) {
      auto* errors = reinterpret_cast<JpegErrors*>(failed->err);
      (*failed->err->format_message)(failed, errors->message);
      std::longjmp(errors->jump, 1);
    };
    base.output_message = [](j_common_ptr) {};
  }
};

}  // namespace folv::color
