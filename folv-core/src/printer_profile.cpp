/*
 * Instantiates the codecs for the printer profile and its list reply.
 */
#include "folv/core/printer_profile.hpp"

namespace folv::core {

FOLV_CODEC_INSTANTIATE(PrinterProfile);
FOLV_CODEC_INSTANTIATE(PrinterProfileListReply);

}  // namespace folv::core
