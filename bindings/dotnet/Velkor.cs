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
// Every advanced property of an adapter (velkor_properties.h), read afresh:
//     foreach (var p in NicLibrary.Properties(adapter))
//         Console.WriteLine($"{p.Name} = {p.Current}");
//     NicLibrary.SetProperty(adapter, "*FlowControl", "Rx Enabled");
// PropertyMethods holds those calls, from VelkorProperties.dll beside
// Velkor.dll (Mono on Linux maps it to libVelkor.so as it maps Velkor.dll).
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

    /// <summary>velkor_properties.h's adapter, as the library fills it (texts UTF-8).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct VelkorAdapter
    {
        public uint Size;
        public uint Properties;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public byte[] Id;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 768)] public byte[] Name;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 768)] public byte[] Description;
    }   // Marshal.SizeOf == 1800

    /// <summary>velkor_properties.h's property, as the library fills it (texts UTF-8).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct VelkorProperty
    {
        public uint Size;
        public int Kind, Changeable;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public byte[] Name;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public byte[] DisplayName;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 32)] public byte[] Group;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public byte[] Current;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public byte[] DefaultValue;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 64)] public byte[] LastingKey;
        public int HasDefault;
        public long Minimum, Maximum, Step;
        public uint Base, Choices, MaxLength;
        public int UpperCase, Several;
    }   // Marshal.SizeOf == 1184

    /// <summary>velkor_properties.h's choice of a property, as the library fills it (texts UTF-8).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct VelkorChoice
    {
        public uint Size;
        public int Selected;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public byte[] Value;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 256)] public byte[] Text;
    }   // Marshal.SizeOf == 520

    /// <summary>The calls of velkor_properties.h, each returning a status. Unlocked: hold
    /// NicLibrary.Gate around calls made while other threads may call the library.</summary>
    public static class PropertyMethods
    {
        const string Dll = "VelkorProperties.dll";
        [DllImport(Dll)] public static extern int velkor_adapter_count(out uint count);
        [DllImport(Dll)] public static extern int velkor_adapter_get(uint index, ref VelkorAdapter adapter);
        [DllImport(Dll)] public static extern int velkor_property_count(byte[] adapter, out uint count);
        [DllImport(Dll)] public static extern int velkor_property_read_all();
        [DllImport(Dll)] public static extern int velkor_property_get(byte[] adapter, uint index, ref VelkorProperty property);
        [DllImport(Dll)] public static extern int velkor_property_choice(byte[] adapter, uint index, uint choice, ref VelkorChoice result);
        [DllImport(Dll)] public static extern int velkor_property_find(byte[] adapter, byte[] name, out uint index);
        [DllImport(Dll)] public static extern int velkor_property_check(byte[] adapter, byte[] name, byte[] value, out int changes);
        [DllImport(Dll)] public static extern int velkor_property_set(byte[] adapter, byte[] name, byte[] value);
        [DllImport(Dll)] public static extern int velkor_property_set_number(byte[] adapter, byte[] name, long value);
        [DllImport(Dll)] public static extern int velkor_property_errno();
        [DllImport(Dll)] public static extern IntPtr velkor_property_reason();

        /// <summary>A text as the calls take it: UTF-8 with its NUL.</summary>
        public static byte[] Utf8(string text)
        {
            var bytes = System.Text.Encoding.UTF8.GetBytes(text);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        /// <summary>A field's text up to its NUL.</summary>
        public static string Text(byte[] field)
        {
            int length = Array.IndexOf(field, (byte)0);
            return System.Text.Encoding.UTF8.GetString(field, 0, length < 0 ? field.Length : length);
        }

        /// <summary>velkor_property_reason as a .NET string.</summary>
        public static string Reason()
        {
            IntPtr text = velkor_property_reason();
            if (text == IntPtr.Zero) return "";
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) ++length;
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return System.Text.Encoding.UTF8.GetString(bytes);
        }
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
        /// <summary>The library's reason for a property call's failure (velkor_property_reason), else "".</summary>
        public string Reason { get; private set; }
        /// <summary>The system's code behind it (errno, a Win32 error), else 0.</summary>
        public int SystemError { get; private set; }

        /// <summary>A refused call of velkor_properties.h, with the library's reason.</summary>
        public VelkorException(int status, string function, string reason, int systemError)
            : this(status, function)
        {
            Reason = reason ?? "";
            SystemError = systemError;
        }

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
            Reason = "";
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
            string text = GetType().FullName + ": " + Function + ": " + Message +
                          (Reason.Length > 0 ? ": " + Reason : "") + " [" + StatusName + ", " + Status + "]." +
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

    /// <summary>One choice of a choice property.</summary>
    public sealed class PropertyChoice
    {
        public string Value { get; internal set; }   // what is stored, and what SetProperty takes
        public string Text { get; internal set; }    // what a person reads; Linux: the value
        public bool Selected { get; internal set; }  // the current value is it, or holds it
    }

    /// <summary>One advanced property of an adapter, as it was when read.</summary>
    public sealed class AdapterProperty
    {
        public string Name { get; internal set; }          // what SetProperty takes: Windows the keyword, Linux the table's word
        public string DisplayName { get; internal set; }
        public string Group { get; internal set; }         // Linux: "link", "rings", "features", ...; Windows: ""
        public string Kind { get; internal set; }          // "switch", "number", "choice", "text" or "fixed"
        public bool Changeable { get; internal set; }
        public string Current { get; internal set; }
        public string Default { get; internal set; }       // null where the system has none
        public string LastingKey { get; internal set; }    // Linux: the systemd .link key; "" where none
        public long? Minimum { get; internal set; }        // numbers: both ends allowed, on Step from the minimum
        public long? Maximum { get; internal set; }
        public long? Step { get; internal set; }
        public uint? Base { get; internal set; }           // 10, or 16 for hexadecimal
        public IList<PropertyChoice> Choices { get; internal set; }
        public bool Several { get; internal set; }         // any number of the choices at once
        public uint? MaxLength { get; internal set; }      // texts
        public bool UpperCase { get; internal set; }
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
        /// <summary>What the system calls it: on Linux the interface name, on Windows the connection name
        /// ("Ethernet 2", from VelkorProperties.dll's list); "" where it has none.</summary>
        public string Name { get; internal set; }
        /// <summary>The MAC address as ip writes it, "8c:ec:4b:5a:2e:91", as velkorctl's JSON gives it; ""
        /// where there is none. MacAddress is the record's.</summary>
        public string Mac { get; internal set; }
    }

    /// <summary>The library's exports as .NET calls, each under Gate.</summary>
    public static class NicLibrary
    {
        /// <summary>The one lock for the process around every call into the library.</summary>
        public static readonly object Gate = new object();

        // The length of the latest enumeration, for the message of a refused
        // index; -1 before the first. Read and written under Gate.
        static int lastCount = -1;

        // The system's name of each adapter by NetCfgInstanceId (upper case),
        // asked of the property calls' list once an enumeration; null until
        // asked. Under Gate.
        static Dictionary<string, string> names;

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

        // The status velkor_properties.h adds, as velkor_status.h words it in a
        // table of its own.
        static readonly Dictionary<int, string[]> PropertyStatuses = new Dictionary<int, string[]>
        {
            { -14, new[] { "NIC_ERR_SET_PROPERTY", "the system refused to store the property's new value",
                "Changing an adapter needs an administrator or root; the library's reason for the refusal says what " +
                "else the system objected to." } },
        };

        static bool TryStatus(int status, out string[] row)
        {
            return Statuses.TryGetValue(status, out row) || PropertyStatuses.TryGetValue(status, out row);
        }

        /// <summary>The codes this binding knows, in the order of velkor.h.</summary>
        public static IEnumerable<int> KnownStatuses { get { return Statuses.Keys.Concat(PropertyStatuses.Keys).OrderByDescending(s => s); } }

        public static string StatusName(int status)
        {
            string[] row;
            return TryStatus(status, out row) ? row[0] : "status " + status;
        }

        public static string StatusMessage(int status)
        {
            string[] row;
            return TryStatus(status, out row) ? row[1]
                : "the library answered with a status this program does not know";
        }

        public static string StatusAdvice(int status)
        {
            string[] row;
            return TryStatus(status, out row) ? row[2] : "";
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
                Name = "",
                Mac = (info.MacAddress ?? "").Replace('-', ':').ToLowerInvariant(),
            };
        }

        // What the system calls the adapter of that NetCfgInstanceId; "" where
        // the property calls' list is not to be had (no VelkorProperties.dll)
        // or lacks it. Under Gate.
        static string SystemName(string netCfgInstanceId)
        {
            if (names == null)
            {
                names = new Dictionary<string, string>();
                try
                {
                    uint count;
                    if (PropertyMethods.velkor_adapter_count(out count) == 0)
                        for (uint i = 0; i < count; ++i)
                        {
                            var raw = new VelkorAdapter { Size = (uint)Marshal.SizeOf(typeof(VelkorAdapter)) };
                            if (PropertyMethods.velkor_adapter_get(i, ref raw) == 0)
                                names[PropertyMethods.Text(raw.Id).ToUpperInvariant()] = PropertyMethods.Text(raw.Name);
                        }
                }
                catch (DllNotFoundException) { }
                catch (EntryPointNotFoundException) { }
            }
            string name;
            return names.TryGetValue((netCfgInstanceId ?? "").ToUpperInvariant(), out name) ? name : "";
        }

        /// <summary>Rebuilds the adapter list (EnumNIC); returns its length.</summary>
        public static int EnumNIC()
        {
            lock (Gate)
            {
                int count;
                lastCount = -1;
                names = null;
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
            lock (Gate)
            {
                Adapter adapter = ToAdapter(index, GetRecord(index));
                adapter.Name = SystemName(adapter.NetCfgInstanceId);
                return adapter;
            }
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

        static readonly string[] Kinds = { "fixed", "switch", "number", "choice", "text", "fixed" };

        static void CheckProperty(int status, string function)
        {
            if (status != 0)
                throw new VelkorException(status, function, PropertyMethods.Reason(), PropertyMethods.velkor_property_errno());
        }

        // The adapter's id, in the library's adapter list made afresh; under Gate.
        static byte[] Listed(string adapter)
        {
            if (adapter == null) throw new ArgumentNullException("adapter");
            uint count;
            CheckProperty(PropertyMethods.velkor_adapter_count(out count), "velkor_adapter_count");
            return PropertyMethods.Utf8(adapter);
        }

        /// <summary>Every advanced property of the adapter, read afresh.</summary>
        public static IList<AdapterProperty> Properties(Adapter adapter)
        {
            if (adapter == null) throw new ArgumentNullException("adapter");
            return Properties(adapter.NetCfgInstanceId);
        }

        /// <summary>Every advanced property of the adapter of that NetCfgInstanceId (Linux: interface name).</summary>
        public static IList<AdapterProperty> Properties(string adapter)
        {
            lock (Gate)
            {
                byte[] id = Listed(adapter);
                uint count;
                CheckProperty(PropertyMethods.velkor_property_count(id, out count), "velkor_property_count");
                var found = new List<AdapterProperty>((int)count);
                for (uint i = 0; i < count; ++i)
                {
                    var raw = new VelkorProperty { Size = (uint)Marshal.SizeOf(typeof(VelkorProperty)) };
                    CheckProperty(PropertyMethods.velkor_property_get(id, i, ref raw), "velkor_property_get");
                    var choices = new List<PropertyChoice>((int)raw.Choices);
                    for (uint c = 0; c < raw.Choices; ++c)
                    {
                        var choice = new VelkorChoice { Size = (uint)Marshal.SizeOf(typeof(VelkorChoice)) };
                        CheckProperty(PropertyMethods.velkor_property_choice(id, i, c, ref choice), "velkor_property_choice");
                        choices.Add(new PropertyChoice {
                            Value = PropertyMethods.Text(choice.Value), Text = PropertyMethods.Text(choice.Text),
                            Selected = choice.Selected != 0,
                        });
                    }
                    string kind = raw.Kind >= 1 && raw.Kind < Kinds.Length ? Kinds[raw.Kind] : "fixed";
                    bool number = kind == "number";
                    found.Add(new AdapterProperty {
                        Name = PropertyMethods.Text(raw.Name), DisplayName = PropertyMethods.Text(raw.DisplayName),
                        Group = PropertyMethods.Text(raw.Group), Kind = kind, Changeable = raw.Changeable != 0,
                        Current = PropertyMethods.Text(raw.Current),
                        Default = raw.HasDefault != 0 ? PropertyMethods.Text(raw.DefaultValue) : null,
                        LastingKey = PropertyMethods.Text(raw.LastingKey),
                        Minimum = number ? raw.Minimum : (long?)null, Maximum = number ? raw.Maximum : (long?)null,
                        Step = number ? raw.Step : (long?)null, Base = number ? raw.Base : (uint?)null,
                        Choices = choices, Several = raw.Several != 0,
                        MaxLength = kind == "text" ? raw.MaxLength : (uint?)null, UpperCase = raw.UpperCase != 0,
                    });
                }
                return found;
            }
        }

        /// <summary>Changes one property by name (Windows: keyword or display name; Linux: the table's word
        /// or an ethtool alias), checked before anything is written: "on", "9000", "Rx Enabled", "default".</summary>
        public static void SetProperty(Adapter adapter, string name, string value)
        {
            if (adapter == null) throw new ArgumentNullException("adapter");
            SetProperty(adapter.NetCfgInstanceId, name, value);
        }

        public static void SetProperty(string adapter, string name, string value)
        {
            if (name == null) throw new ArgumentNullException("name");
            if (value == null) throw new ArgumentNullException("value");
            lock (Gate)
                CheckProperty(PropertyMethods.velkor_property_set(Listed(adapter), PropertyMethods.Utf8(name),
                                                                  PropertyMethods.Utf8(value)), "velkor_property_set");
        }

        public static void SetProperty(Adapter adapter, string name, long value)
        {
            if (adapter == null) throw new ArgumentNullException("adapter");
            SetProperty(adapter.NetCfgInstanceId, name, value);
        }

        public static void SetProperty(string adapter, string name, long value)
        {
            if (name == null) throw new ArgumentNullException("name");
            lock (Gate)
                CheckProperty(PropertyMethods.velkor_property_set_number(Listed(adapter), PropertyMethods.Utf8(name),
                                                                         value), "velkor_property_set_number");
        }

        public static void SetProperty(Adapter adapter, string name, bool on)
        {
            SetProperty(adapter, name, on ? "on" : "off");
        }
    }
}
