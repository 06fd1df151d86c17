// Opening a delimited-text or JSON data source: only a regular file within the file limit,
// so that a FIFO, a device or a folder is refused at once instead of read without end.
#pragma once

#include <expected>
#include <string>

#include "folv/io/regular_file.hpp"
#include "folv/vdp/text_source_limits.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

// Failures are "cannot open {path}: {reason}" or the file-limit error, of the kind that
// `kind` (VdpError::csv, VdpError::io) makes: the error of the caller's format.
std::expected<io::RegularFile, VdpError> open_source_file(const std::string& path, const TextSourceLimits& limits,
                                                           VdpError (*kind)(std::string));

// "{path} is larger than the limit of {} for a data source"; also for a file that grows
// past the limit while it is read.
std::string file_limit_error(const std::string& path, const TextSourceLimits& limits);

}  // namespace folv::vdp
