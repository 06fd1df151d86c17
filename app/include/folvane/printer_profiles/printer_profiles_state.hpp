// The managed state of the printer-profile commands. It is registered at every start,
// the failed ones included, so that whatever asks for it finds it; the printer-profile
// store it will hold comes with those commands.
#pragma once

namespace folvane {

class PrinterProfilesState {};

}  // namespace folvane
