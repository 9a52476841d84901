// The live Linux system as a source of the stand-in machine (standin/machine.h):
// every network interface whose device sits on the PCI or USB bus becomes a
// network-class device with a driver key, a class key holding the values and
// the Ndi\Params descriptions of its three properties, and an entry of the
// adapter table; the library's writes are carried to the interface.
//
//   driver key        {4d36e972-e325-11ce-bfc1-08002be10318}\NNNN, NNNN the interface index
//   DeviceInstanceID  PCI\VEN_v&DEV_d&SUBSYS_sd sv&REV_r\<slot>, USB\VID_v&PID_p\<serial or port>
//   NetCfgInstanceId  the interface name, also the adapter table's AdapterName
//   *JumboPacket      MTU + 14; Enum 1514 (off) and 9014, or the maximum MTU + 14 when smaller (on);
//                     offered when the maximum MTU exceeds 1500; a write sets the MTU (value - 14)
//   *ReceiveBuffers   the RX ring; min 1, max the driver's maximum, step 1; a write sets the RX ring
//   *TransmitBuffers  the TX ring, likewise (neither offered where the driver has no ring parameters)
//   disabled          the interface is administratively down; the class installer's disable and
//                     enable clear and set IFF_UP
//
// A write the kernel refuses fails with the system's error (ERROR_ACCESS_DENIED
// without CAP_NET_ADMIN) and leaves the value as it was.
#pragma once

#include <memory>
#include <string>

#include "live_kernel.h"
#include "live_names.h"

namespace standin::live {

struct LiveConfig {
    std::string sysfsRoot;           // "" for the system's /sys
    NameFiles names;
    std::unique_ptr<Kernel> kernel;  // null for the system's
};

// Resets the machine and makes the live system (as configured) its source,
// until the next Reset(). Nothing is read before the first device scan.
void UseLiveSystem(LiveConfig config = {});
bool LiveSystemInUse();

// Errno from the kernel as the Win32 error a write or the class installer
// answers with.
unsigned long Win32Error(int error);

}  // namespace standin::live
