// Velkor for C#: the machine's wired network adapters through Velkor.dll.
//
//     using Velkor;
//     foreach (var a in NicLibrary.Adapters())
//         Console.WriteLine($"{a.Index} {a.Description} rx={a.ReceiveBuffers.Current}");
//     NicLibrary.SetReceiveBuffers(0, 512);   // throws VelkorException on failure
//
// One file, no dependencies: add it to the project (or take the Velkor NuGet
// package, which carries it compiled as Velkor.Net.dll) and put Velkor.dll
// beside the program, which must run as a 64-bit process: platform target
// x64 (<PlatformTarget>x64</PlatformTarget>), or AnyCPU with "Prefer 32-bit"
// off (<Prefer32Bit>false</Prefer32Bit>) on 64-bit Windows. Mono on Linux
// finds the native libVelkor.so through a dllmap for "Velkor.dll".
//
// Everything is in the namespace Velkor. NativeMethods holds the eight exports
// as they are; NicLibrary turns records into .NET values (string, bool, int?
// where the library has -1 for "nothing read") and a status other than
// success into a VelkorException.
//
// As with the library, indexes count the adapters of the latest enumeration
// (Adapters() or EnumNIC), and records are snapshots: a change shows in a
// record only after the next enumeration.
//
// Threads: the library locks nothing and expects its host to call it one call
// at a time. NicLibrary does that duty: every call into the library, and
// Adapters() as a whole, holds NicLibrary.Gate, one lock for the process.
// Whoever calls NativeMethods directly while other threads use NicLibrary
// holds lock (NicLibrary.Gate) too.

using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;

namespace Velkor
{

    /// <summary>The library's 2100-byte record, field for field as velkor.h lays it out.</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1, CharSet = CharSet.Ansi)]
    public struct NICInfo
    {
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public ushort[] Description; // UTF-16, NUL-terminated
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string DriverKey;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string DeviceInstanceID;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string NetCfgInstanceId;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string MacAddress;
        public int JumboPacket, JumboEnableValue, JumboDisableValue;
        public int ReceiveBuffers, ReceiveBuffersMax, ReceiveBuffersMin, ReceiveBuffersStep;
        public int TransmitBuffers, TransmitBuffersMax, TransmitBuffersMin, TransmitBuffersStep;
        public int LinkSpeed;
        public byte Enabled, Connected;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 2)] public byte[] Padding;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 512)] public byte[] Reserved;
    }   // Marshal.SizeOf(typeof(NICInfo)) == 2100

    /// <summary>The eight exports of Velkor.dll, each returning a status of velkor.h. Unlocked:
    /// hold NicLibrary.Gate around calls made while other threads may call the library.</summary>
    public static class NativeMethods
    {
        const string Dll = "Velkor.dll";
        [DllImport(Dll)] public static extern int EnumNIC(out int count);
        [DllImport(Dll)] public static extern int GetNICInfo(uint index, out NICInfo info);
        [DllImport(Dll)] public static extern int EnableJumboPacket(uint index, [MarshalAs(UnmanagedType.U1)] bool enable);
        [DllImport(Dll)] public static extern int SetReceiveBuf(uint index, int value);
        [DllImport(Dll)] public static extern int SetTransmitBuf(uint index, int value);
        [DllImport(Dll)] public static extern int ShowNICPropDialog(IntPtr parent, uint index);
        [DllImport(Dll)] public static extern int ShowIPv4PropDialog();
        [DllImport(Dll)] public static extern int ResetNIC(uint index);
    }

    /// <summary>A status other than NIC_SUCCESS: Status is the code of velkor.h,
    /// StatusName its name there, Message what went wrong and Advice what to do.
    /// What was asked, where the call had it: Index, Value and, for a value out of
    /// range, the adapter's Min and Max; Count, the number of adapters of the
    /// latest enumeration when the index was refused. Detail says them in a
    /// sentence ("" when there is none).</summary>
    public class VelkorException : Exception
    {
        public int Status { get; private set; }
        public string StatusName { get; private set; }
        public string Advice { get; private set; }
        public string Function { get; private set; }
        public uint? Index { get; private set; }
        public int? Value { get; private set; }
        public int? Min { get; private set; }
        public int? Max { get; private set; }
        public int? Count { get; private set; }
        public string Detail { get; private set; }

        public VelkorException(int status, string function)
            : this(status, function, null, null, null, null, null, null, "value") { }

        public VelkorException(int status, string function, uint? index, int? value, int? min, int? max, int? step,
                               int? count, string title)
            : base(NicLibrary.StatusMessage(status))
        {
            Status = status;
            StatusName = NicLibrary.StatusName(status);
            Advice = NicLibrary.StatusAdvice(status);
            Function = function;
            Index = index;
            Value = value;
            Min = min;
            Max = max;
            Count = count;
            Detail = Describe(status, index, value, min, max, step, count, title);
        }

        // The words velkorctl uses for the same failures.
        static string Describe(int status, uint? index, int? value, int? min, int? max, int? step, int? count,
                               string title)
        {
            if (status == -1 && index != null)
            {
                if (count == null) return "You asked for index " + index + ".";
                if (count <= 0) return "There are no wired adapters; you asked for index " + index + ".";
                if (count == 1) return "There is one adapter, index 0; you asked for " + index + ".";
                return "There are " + count + " adapters, indexes 0 to " + (count - 1) + "; you asked for " + index + ".";
            }
            if (status == -2 && value != null)
            {
                if (min == null || max == null) return "You asked for " + value + ".";
                return "Allowed " + title + " for adapter " + index + ": " + min + " to " + max +
                       (step != null ? " in steps of " + step : "") + "; you asked for " + value + ".";
            }
            return "";
        }

        /// <summary>The whole account on one line, then the stack trace as Exception.ToString gives it.</summary>
        public override string ToString()
        {
            string text = GetType().FullName + ": " + Function + ": " + Message + " [" + StatusName + ", " + Status + "]." +
                          (Detail.Length > 0 ? " " + Detail : "") + " " + Advice;
            string trace = StackTrace;
            return trace == null ? text : text + Environment.NewLine + trace;
        }
    }

    /// <summary>The jumbo-packet property of an adapter.</summary>
    public sealed class JumboPacketProperty
    {
        public bool Offered { get; internal set; }   // a value and the driver's on/off numbers were read
        public int? Current { get; internal set; }   // null: the adapter does not offer it
        public bool? On { get; internal set; }       // Current is the "on" number
        public int? OnValue { get; internal set; }
        public int? OffValue { get; internal set; }
    }

    /// <summary>The receive-buffers or transmit-buffers property of an adapter.</summary>
    public sealed class BufferProperty
    {
        public bool Offered { get; internal set; }   // a value and the driver's whole range were read
        public int? Current { get; internal set; }
        public int? Min { get; internal set; }       // both bounds allowed
        public int? Max { get; internal set; }
        public int? Step { get; internal set; }      // the driver's advice, not enforced
    }

    /// <summary>One adapter's record as .NET values.</summary>
    public sealed class Adapter
    {
        public uint Index { get; internal set; }
        public string Description { get; internal set; }     // "" when not in the IP Helper table
        public string MacAddress { get; internal set; }      // "00-1B-21-0A-0B-0C", or ""
        public int? LinkSpeedMbps { get; internal set; }
        public bool Connected { get; internal set; }
        public bool Enabled { get; internal set; }
        public string DriverKey { get; internal set; }
        public string DeviceInstanceId { get; internal set; }
        public string NetCfgInstanceId { get; internal set; }
        public JumboPacketProperty JumboPacket { get; internal set; }
        public BufferProperty ReceiveBuffers { get; internal set; }
        public BufferProperty TransmitBuffers { get; internal set; }
    }

    /// <summary>The library's exports as .NET calls, each under Gate.</summary>
    public static class NicLibrary
    {
        /// <summary>The one lock for the process around every call into the library.</summary>
        public static readonly object Gate = new object();

        // The length of the latest enumeration, for the message of a refused
        // index; -1 before the first. Read and written under Gate.
        static int lastCount = -1;

        // status: name, message, advice; word for word as in include/velkor_status.h,
        // which the binding's test compares this with.
        const string Admin =
            "Changing an adapter needs an administrator: run again from an elevated prompt (Run as administrator).";
        static readonly Dictionary<int, string[]> Statuses = new Dictionary<int, string[]>
        {
            { 0, new[] { "NIC_SUCCESS", "the operation was carried out", "" } },
            { -1, new[] { "NIC_ERR_INDEX", "there is no adapter at that index",
                "List the adapters again and use an index from that list; indexes count from 0 and change when " +
                "adapters come or go." } },
            { -2, new[] { "NIC_ERR_PARAM",
                "the value is outside the range the adapter's driver allows, or an argument is missing",
                "Choose a number between the property's minimum and maximum, both allowed, as the adapter's record " +
                "lists them." } },
            { -3, new[] { "NIC_ERR_SET_JUMBO", "writing the jumbo-packet setting to the adapter's driver key failed", Admin } },
            { -4, new[] { "NIC_ERR_SET_RXBUF", "writing the receive-buffers setting to the adapter's driver key failed", Admin } },
            { -5, new[] { "NIC_ERR_SET_TXBUF", "writing the transmit-buffers setting to the adapter's driver key failed", Admin } },
            { -6, new[] { "NIC_ERR_DEVICE_SCAN", "the system refused to list the network-class devices",
                "Check that the Plug and Play service is running and that Device Manager shows the network adapters, " +
                "then try again." } },
            { -7, new[] { "NIC_ERR_PROP_DIALOG",
                "the adapter's property sheet cannot be opened: devmgr.dll or its entry point is missing, or the " +
                "adapter's device ID is unusable",
                "Open the adapter's properties in Device Manager (devmgmt.msc) instead." } },
            { -8, new[] { "NIC_ERR_UNSUPPORTED", "the adapter does not offer this property",
                "Its driver has no such setting, or describes it incompletely; choose another adapter or property." } },
            { -9, new[] { "NIC_ERR_NO_MEMORY", "the system ran out of memory", "Close other programs and try again." } },
            { -10, new[] { "NIC_ERR_RESTART", "restarting the adapter failed part-way, so it may be left disabled",
                "Restarting an adapter needs an administrator: run again from an elevated prompt, or enable the adapter " +
                "in Device Manager." } },
            { -11, new[] { "NIC_ERR_JUMBO_KEYWORDS",
                "Velkor.dll is damaged: its list of jumbo-packet keywords (string resource 101) is missing",
                "Reinstall Velkor." } },
            { -12, new[] { "NIC_ERR_RXBUF_KEYWORDS",
                "Velkor.dll is damaged: its list of receive-buffers keywords (string resource 102) is missing",
                "Reinstall Velkor." } },
            { -13, new[] { "NIC_ERR_TXBUF_KEYWORDS",
                "Velkor.dll is damaged: its list of transmit-buffers keywords (string resource 103) is missing",
                "Reinstall Velkor." } },
        };

        /// <summary>The codes this binding knows, in the order of velkor.h.</summary>
        public static IEnumerable<int> KnownStatuses { get { return Statuses.Keys.OrderByDescending(s => s); } }

        public static string StatusName(int status)
        {
            string[] row;
            return Statuses.TryGetValue(status, out row) ? row[0] : "status " + status;
        }

        public static string StatusMessage(int status)
        {
            string[] row;
            return Statuses.TryGetValue(status, out row) ? row[1]
                : "the library answered with a status this program does not know";
        }

        public static string StatusAdvice(int status)
        {
            string[] row;
            return Statuses.TryGetValue(status, out row) ? row[2] : "";
        }

        static void Check(int status, string function)
        {
            if (status != 0) throw new VelkorException(status, function);
        }

        // For the exports that take an adapter index; under Gate.
        static void CheckIndexed(int status, string function, uint index)
        {
            if (status == 0) return;
            throw new VelkorException(status, function, index, null, null, null, null, CountFor(status), "value");
        }
        // The length of the list a refused index was checked against; under Gate.
        static int? CountFor(int status) { return status == -1 && lastCount >= 0 ? lastCount : (int?)null; }
        static int? Number(int value) { return value == -1 ? (int?)null : value; }

        static string Text(ushort[] units)
        {
            // A lone surrogate stays as it is: .NET strings hold any UTF-16.
            return new string(units.TakeWhile(u => u != 0).Select(u => (char)u).ToArray());
        }

        static BufferProperty Buffers(int current, int min, int max, int step)
        {
            return new BufferProperty {
                Offered = current != -1 && min != -1 && max != -1 && step != -1,
                Current = Number(current), Min = Number(min), Max = Number(max), Step = Number(step),
            };
        }

        /// <summary>The raw record as .NET values.</summary>
        public static Adapter ToAdapter(uint index, NICInfo info)
        {
            return new Adapter {
                Index = index,
                Description = Text(info.Description),
                MacAddress = info.MacAddress ?? "",
                LinkSpeedMbps = Number(info.LinkSpeed),
                Connected = info.Connected != 0,
                Enabled = info.Enabled != 0,
                DriverKey = info.DriverKey ?? "",
                DeviceInstanceId = info.DeviceInstanceID ?? "",
                NetCfgInstanceId = info.NetCfgInstanceId ?? "",
                JumboPacket = new JumboPacketProperty {
                    Offered = info.JumboPacket != -1 && info.JumboEnableValue != -1 && info.JumboDisableValue != -1,
                    Current = Number(info.JumboPacket),
                    On = info.JumboPacket == -1 ? (bool?)null : info.JumboPacket == info.JumboEnableValue,
                    OnValue = Number(info.JumboEnableValue),
                    OffValue = Number(info.JumboDisableValue),
                },
                ReceiveBuffers = Buffers(info.ReceiveBuffers, info.ReceiveBuffersMin, info.ReceiveBuffersMax,
                                         info.ReceiveBuffersStep),
                TransmitBuffers = Buffers(info.TransmitBuffers, info.TransmitBuffersMin, info.TransmitBuffersMax,
                                          info.TransmitBuffersStep),
            };
        }

        /// <summary>Rebuilds the adapter list (EnumNIC); returns its length.</summary>
        public static int EnumNIC()
        {
            lock (Gate)
            {
                int count;
                lastCount = -1;
                Check(NativeMethods.EnumNIC(out count), "EnumNIC");
                lastCount = count;
                return count;
            }
        }

        /// <summary>The raw record at index of the latest enumeration (GetNICInfo).</summary>
        public static NICInfo GetRecord(uint index)
        {
            lock (Gate)
            {
                NICInfo info;
                CheckIndexed(NativeMethods.GetNICInfo(index, out info), "GetNICInfo", index);
                return info;
            }
        }

        /// <summary>The record at index of the latest enumeration, as .NET values.</summary>
        public static Adapter GetAdapter(uint index)
        {
            return ToAdapter(index, GetRecord(index));
        }

        /// <summary>Enumerates afresh and returns every record, all of that one enumeration.</summary>
        public static IList<Adapter> Adapters()
        {
            lock (Gate)
            {
                int count = EnumNIC();
                var adapters = new List<Adapter>(count);
                for (uint i = 0; i < (uint)count; ++i) adapters.Add(GetAdapter(i));
                return adapters;
            }
        }

        public static void EnableJumboPacket(uint index, bool enable)
        {
            lock (Gate) CheckIndexed(NativeMethods.EnableJumboPacket(index, enable), "EnableJumboPacket", index);
        }

        public static void SetReceiveBuffers(uint index, int value)
        {
            SetBuffers(index, value, true);
        }

        public static void SetTransmitBuffers(uint index, int value)
        {
            SetBuffers(index, value, false);
        }

        static void SetBuffers(uint index, int value, bool receive)
        {
            string function = receive ? "SetReceiveBuf" : "SetTransmitBuf";
            lock (Gate)
            {
                int status = receive ? NativeMethods.SetReceiveBuf(index, value) : NativeMethods.SetTransmitBuf(index, value);
                if (status == 0) return;
                int? min = null, max = null, step = null;
                NICInfo info;
                // The snapshot the library checked the value against.
                if (status == -2 && NativeMethods.GetNICInfo(index, out info) == 0)
                {
                    min = Number(receive ? info.ReceiveBuffersMin : info.TransmitBuffersMin);
                    max = Number(receive ? info.ReceiveBuffersMax : info.TransmitBuffersMax);
                    step = Number(receive ? info.ReceiveBuffersStep : info.TransmitBuffersStep);
                }
                throw new VelkorException(status, function, index, value, min, max, step, CountFor(status),
                                          receive ? "receive buffers" : "transmit buffers");
            }
        }

        /// <summary>Restarts (disables, then enables) the adapter.</summary>
        public static void ResetNIC(uint index)
        {
            lock (Gate) CheckIndexed(NativeMethods.ResetNIC(index), "ResetNIC", index);
        }

        /// <summary>Opens the adapter's device property sheet; parent is a window handle, or IntPtr.Zero for the desktop.</summary>
        public static void ShowNICPropDialog(IntPtr parent, uint index)
        {
            lock (Gate) CheckIndexed(NativeMethods.ShowNICPropDialog(parent, index), "ShowNICPropDialog", index);
        }
    }
}
