// The names of the job and of the records it holds, for the headers that only pass them on
// by reference: a file that reads or builds one includes its own header (folv/core/job.hpp
// holds every part of the model), so that an edit of one part recompiles only its users.
#pragma once

namespace folv::core {

struct ColorConfig;
struct Input;
struct Job;
struct JobPatch;
struct VdpConfig;

}  // namespace folv::core
