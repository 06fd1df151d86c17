// What leaves the machine in a crash report: no host name, user or request records, no
// local variables or absolute paths of stack frames, short frame file names, and every
// text of the report (member names too) with its file-system paths replaced by "<path>"
// and the user's login name by "<user>", and no credentials: e-mail addresses become
// "<email>", token and key query values and bearer tokens "<redacted>".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <folv/core/json.hpp>

namespace folvane {

// Scrubs the event in place and returns it; it is never dropped.
folv::core::Json scrub_event(folv::core::Json event);

// Every string in the value, member names included, through `scrub_paths`.
void scrub_json_value(folv::core::Json& value);

// One stack frame: `abs_path` removed, `vars` emptied, `filename` shortened to its tail
// from the last "src" folder (else its last component), its texts scrubbed.
void scrub_frame(folv::core::Json& frame);

// The text with each absolute path (drive, home "~/", network "\\host" or root "/…")
// replaced by "<path>". One pass over the characters.
std::string scrub_paths(std::string_view text);

// The text with each e-mail address replaced by "<email>", and the value of each
// "token=" or "key=" parameter (also "access_token=", "api-key=", …) and each bearer
// token by "<redacted>".
std::string scrub_secrets(std::string_view text);

// The text with each whole-word occurrence of one of `names` replaced by "<user>".
std::string scrub_user_names(std::string_view text, const std::vector<std::string>& names);

}  // namespace folvane
