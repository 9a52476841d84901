// Drives bindings/dotnet/Velkor.cs for test_dotnet.py, which compares what it
// prints with velkorctl on the same machine:
//   VelkorTest.exe layout | list | codes | errors | changes | readme | threads | overlaps
//                  | property-layout | properties | property-changes
// Prints JSON (readme: the output of the README's C# example). Written without a JSON
// library: Mono's base class library has none.

using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Velkor;

static class VelkorTest
{
    static string Json(object value)
    {
        if (value == null) return "null";
        if (value is bool) return (bool)value ? "true" : "false";
        if (value is int || value is uint || value is long) return Convert.ToString(value);
        var text = value as string;
        if (text != null)
        {
            var b = new StringBuilder("\"");
            foreach (char c in text)
            {
                if (c == '"' || c == '\\') b.Append('\\').Append(c);
                else if (c < 0x20 || c > 0x7e) b.AppendFormat("\\u{0:x4}", (int)c);
                else b.Append(c);
            }
            return b.Append('"').ToString();
        }
        var pairs = value as IEnumerable<KeyValuePair<string, object>>;
        if (pairs != null)
            return "{" + string.Join(", ", pairs.Select(p => Json(p.Key) + ": " + Json(p.Value))) + "}";
        var items = value as System.Collections.IEnumerable;
        if (items != null) return "[" + string.Join(", ", items.Cast<object>().Select(Json)) + "]";
        throw new ArgumentException("no JSON for " + value.GetType());
    }

    static List<KeyValuePair<string, object>> Obj(params object[] keysAndValues)
    {
        var o = new List<KeyValuePair<string, object>>();
        for (int i = 0; i < keysAndValues.Length; i += 2)
            o.Add(new KeyValuePair<string, object>((string)keysAndValues[i], keysAndValues[i + 1]));
        return o;
    }

    // The names velkorctl's JSON uses.
    static object Adapter(Adapter a)
    {
        return Obj(
            "index", a.Index, "name", a.Name, "description", a.Description, "macAddress", a.MacAddress, "mac", a.Mac,
            "linkSpeedMbps", a.LinkSpeedMbps, "connected", a.Connected, "enabled", a.Enabled,
            "driverKey", a.DriverKey, "deviceInstanceId", a.DeviceInstanceId, "netCfgInstanceId", a.NetCfgInstanceId,
            "jumboPacket", Obj("offered", a.JumboPacket.Offered, "current", a.JumboPacket.Current,
                               "on", a.JumboPacket.On, "onValue", a.JumboPacket.OnValue,
                               "offValue", a.JumboPacket.OffValue),
            "receiveBuffers", Buffers(a.ReceiveBuffers), "transmitBuffers", Buffers(a.TransmitBuffers));
    }

    static object Buffers(BufferProperty b)
    {
        return Obj("offered", b.Offered, "current", b.Current, "min", b.Min, "max", b.Max, "step", b.Step);
    }

    static object Failure(string call, Action action)
    {
        try
        {
            action();
            return Obj("call", call, "thrown", false);
        }
        catch (VelkorException e)
        {
            return Obj("call", call, "thrown", true, "status", e.Status, "name", e.StatusName,
                       "message", e.Message, "advice", e.Advice, "function", e.Function, "text", e.ToString(),
                       "index", e.Index, "value", e.Value, "min", e.Min, "max", e.Max, "count", e.Count,
                       "detail", e.Detail, "reason", e.Reason);
        }
    }

    static object Property(AdapterProperty p)
    {
        return Obj("name", p.Name, "displayName", p.DisplayName, "group", p.Group, "kind", p.Kind,
                   "changeable", p.Changeable, "current", p.Current, "default", p.Default,
                   "lastingKey", p.LastingKey, "minimum", p.Minimum, "maximum", p.Maximum, "step", p.Step,
                   "base", p.Base, "several", p.Several, "maxLength", p.MaxLength, "upperCase", p.UpperCase,
                   "choices", p.Choices.Select(c => Obj("value", c.Value, "text", c.Text, "selected", c.Selected)).ToList());
    }

    static object Layout(Type type)
    {
        return Obj("size", Marshal.SizeOf(type), "offsets", type.GetFields().Select(
            f => Obj("name", f.Name, "offset", (int)Marshal.OffsetOf(type, f.Name))).ToList());
    }

    static object Current(Adapter a, string name)
    {
        return NicLibrary.Properties(a).First(p => p.Name == name).Current;
    }

    static void Readme()
    {
        foreach (var a in NicLibrary.Adapters())
            Console.WriteLine($"{a.Index} {a.Description} rx={a.ReceiveBuffers.Current}");
    }

    // Eight threads, 10,000 calls each, half enumerations and half records
    // compared with those read before the threads started.
    static object Threads()
    {
        int count = NicLibrary.EnumNIC();
        var reference = new List<string>();
        for (uint i = 0; i < (uint)count; ++i) reference.Add(Json(Adapter(NicLibrary.GetAdapter(i))));
        var failures = new List<string>();
        int calls = 0;
        var threads = Enumerable.Range(0, 8).Select(seed => new Thread(() => {
            try
            {
                for (int call = 0; call < 10000; ++call)
                {
                    if (call % 2 == 0)
                    {
                        int seen = NicLibrary.EnumNIC();
                        if (seen != count) throw new Exception("EnumNIC counted " + seen);
                    }
                    else
                    {
                        uint index = (uint)((seed + call) % count);
                        if (Json(Adapter(NicLibrary.GetAdapter(index))) != reference[(int)index])
                            throw new Exception("record " + index + " differs");
                    }
                    Interlocked.Increment(ref calls);
                }
            }
            catch (Exception e)
            {
                lock (failures) failures.Add(e.GetType().Name + ": " + e.Message);
            }
        })).ToList();
        foreach (var t in threads) t.Start();
        foreach (var t in threads) t.Join();
        return Obj("calls", calls, "failures", failures);
    }

    // The counters of the library that notices calls made at once
    // (testing/overlap_stub.c), loaded in Velkor.dll's place.
    [DllImport("Velkor.dll")] static extern long velkor_stub_calls();
    [DllImport("Velkor.dll")] static extern long velkor_stub_overlaps();

    // Every export from eight threads at once.
    static object Overlaps()
    {
        var calls = new List<Action> {
            () => NicLibrary.EnumNIC(), () => NicLibrary.Adapters(), () => NicLibrary.GetAdapter(1),
            () => NicLibrary.GetRecord(0), () => NicLibrary.EnableJumboPacket(0, true),
            () => NicLibrary.SetReceiveBuffers(0, 512), () => NicLibrary.SetTransmitBuffers(1, 256),
            () => NicLibrary.ShowNICPropDialog(IntPtr.Zero, 0), () => NicLibrary.ResetNIC(1),
        };
        const int rounds = 20;
        var threads = Enumerable.Range(0, 8).Select(_ => new Thread(() => {
            for (int round = 0; round < rounds; ++round)
                foreach (var call in calls) call();
        })).ToList();
        foreach (var t in threads) t.Start();
        foreach (var t in threads) t.Join();
        return Obj("asked", 8 * rounds * calls.Count, "calls", velkor_stub_calls(), "overlaps", velkor_stub_overlaps());
    }

    static int Main(string[] args)
    {
        switch (args.Length == 1 ? args[0] : "")
        {
        case "layout":
            Console.WriteLine(Json(Obj(
                "size", Marshal.SizeOf(typeof(NICInfo)),
                "offsets", typeof(NICInfo).GetFields().Select(
                    f => Obj("name", f.Name, "offset", (int)Marshal.OffsetOf(typeof(NICInfo), f.Name))).ToList())));
            return 0;
        case "list":
            Console.WriteLine(Json(Obj("adapters", NicLibrary.Adapters().Select(Adapter).ToList())));
            return 0;
        case "codes":
            Console.WriteLine(Json(Obj("statuses", NicLibrary.KnownStatuses.Select(s => Obj(
                "status", s, "name", NicLibrary.StatusName(s), "message", NicLibrary.StatusMessage(s),
                "advice", NicLibrary.StatusAdvice(s))).ToList())));
            return 0;
        case "errors":
            NicLibrary.EnumNIC();
            Console.WriteLine(Json(new List<object> {
                Failure("SetReceiveBuffers(0, 5000)", () => NicLibrary.SetReceiveBuffers(0, 5000)),
                Failure("SetTransmitBuffers(0, 5000)", () => NicLibrary.SetTransmitBuffers(0, 5000)),
                Failure("SetTransmitBuffers(2, 256)", () => NicLibrary.SetTransmitBuffers(2, 256)),
                Failure("EnableJumboPacket(3, true)", () => NicLibrary.EnableJumboPacket(3, true)),
                Failure("GetAdapter(uint.MaxValue)", () => NicLibrary.GetAdapter(uint.MaxValue)),
                Failure("ResetNIC(3)", () => NicLibrary.ResetNIC(3)),
                Failure("ShowNICPropDialog(IntPtr.Zero, 3)", () => NicLibrary.ShowNICPropDialog(IntPtr.Zero, 3)),
                Failure("ShowNICPropDialog(IntPtr.Zero, 1)", () => NicLibrary.ShowNICPropDialog(IntPtr.Zero, 1)),
            }));
            return 0;
        case "changes":
            NicLibrary.EnumNIC();
            NicLibrary.SetReceiveBuffers(0, 512);
            NicLibrary.EnableJumboPacket(1, true);
            NicLibrary.ResetNIC(2);
            var snapshot = Adapter(NicLibrary.GetAdapter(0));
            Console.WriteLine(Json(Obj("snapshot", snapshot, "after", NicLibrary.Adapters().Select(Adapter).ToList())));
            return 0;
        case "readme":
            Readme();
            return 0;
        case "property-layout":
            Console.WriteLine(Json(Obj("VelkorAdapter", Layout(typeof(VelkorAdapter)),
                                       "VelkorProperty", Layout(typeof(VelkorProperty)),
                                       "VelkorChoice", Layout(typeof(VelkorChoice)))));
            return 0;
        case "properties":
            Console.WriteLine(Json(NicLibrary.Adapters().Select(a => Obj(
                "id", a.NetCfgInstanceId, "properties", NicLibrary.Properties(a).Select(Property).ToList())).ToList()));
            return 0;
        case "property-changes":
        {
            var intel = NicLibrary.Adapters()[0];
            NicLibrary.SetProperty(intel, "Flow Control", "Rx Enabled");
            NicLibrary.SetProperty(intel.NetCfgInstanceId, "*ReceiveBuffers", 512L);
            Console.WriteLine(Json(Obj(
                "flowControl", Current(intel, "*FlowControl"), "receiveBuffers", Current(intel, "*ReceiveBuffers"),
                "record", NicLibrary.Adapters()[0].ReceiveBuffers.Current,
                "errors", new List<object> {
                    Failure("SetProperty(intel, \"*ReceiveBuffers\", 84L)",
                            () => NicLibrary.SetProperty(intel, "*ReceiveBuffers", 84L)),
                    Failure("SetProperty(intel, \"Nothing\", \"1\")", () => NicLibrary.SetProperty(intel, "Nothing", "1")),
                })));
            return 0;
        }
        case "threads":
            Console.WriteLine(Json(Threads()));
            return 0;
        case "overlaps":
            Console.WriteLine(Json(Overlaps()));
            return 0;
        }
        Console.Error.WriteLine("usage: VelkorTest.exe layout|list|codes|errors|changes|readme|threads|overlaps|" +
                                "property-layout|properties|property-changes");
        return 2;
    }
}
