// The one engine of the process, which the Windows backend hands every call
// to. Made on first use and never freed or guarded: the host calls the
// exports one at a time, and may call in while it exits.
#pragma once

namespace velkor::windows_backend {

class CGxNICConfiguration;

extern CGxNICConfiguration* g_pNICConfiguration;

// The one engine, created on first use; null when there was no memory for it
// (the next call tries again).
CGxNICConfiguration* GetNICConfiguration();

}  // namespace velkor::windows_backend
