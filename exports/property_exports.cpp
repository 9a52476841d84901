// The calls of velkor_properties.h over the chosen property operations
// (choose_properties.h): natively in libVelkor.so.1, on Windows the whole
// of VelkorProperties.dll. The list of adapters, which of them were read,
// why the last call failed and the property described last are kept here,
// for the process, unguarded, as the NIC list is; nothing thrown inside
// reaches the host.
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "choose_properties.h"
#include "common/utf16.h"
#include "sized.h"
#include "velkor_properties.h"

namespace velkor {
namespace {

// The largest size_t, which no position in the adapter list can reach, so a describedAdapter of
// kNone matches no request.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr char kUnsized[] = "no struct was given, or its size is too small for its first field";

// The position of an adapter in adapters is also its index in read and the number the backend
// knows it by, so a new list makes all earlier positions meaningless. velkor_adapter_count
// therefore resets the others along with it.
struct PropertyState {
    std::vector<AdapterIdentity> adapters;
    std::vector<unsigned char> read;  // whether each adapter's properties were read since the list
    Failure failure;                  // the last call's
    std::size_t found = 0;            // the adapter named last: the next call most likely names it again
    // The property described last, which velkor_property_choice reads on:
    // valid while reads is what it was.
    PropertyDescription described;
    // The description is reused only if adapter, index and reads all match. Say property 3 was
    // described with reads at 4: its choices can be fetched one by one from that description,
    // until a new read makes reads 5 and the next call describes it again.
    std::size_t describedAdapter = kNone, describedIndex = kNone;
    // reads goes up before each listing, each read and each applied change. It counts attempts,
    // not successes.
    unsigned long reads = 0, describedAt = 0;
};

PropertyState& State() noexcept {
    // Never destroyed: a host may call in while it exits. Made in place, so
    // that asking for it can never fail.
    alignas(PropertyState) static unsigned char storage[sizeof(PropertyState)];
    static auto* state = ::new (storage) PropertyState();
    return *state;
}

// Every call: the failure of the one before forgotten, the chosen backend,
// and out of memory anywhere NIC_ERR_NO_MEMORY.
template <typename Operation>
int WithProperties(Operation&& operation) noexcept {
    // Clearing first means the errno and reason belong to the latest call alone. It also means
    // that text obtained from velkor_property_reason does not outlive the next call made through
    // here.
    PropertyState& state = State();
    state.failure.error = 0;
    state.failure.reason.clear();
    try {
        // ChosenProperties stands inside the try because it may itself throw when memory is short.
        return operation(ChosenProperties(), state);
    } catch (...) {
        // The operation may have set a failure before it threw. That is dropped, and no text is
        // put in its place, since building one could throw again, this time out of a noexcept
        // function.
        state.failure.error = 0;
        state.failure.reason.clear();
        return NIC_ERR_NO_MEMORY;
    }
}

// fill(T&) into out: straight into it where the caller gave the whole
// struct (a host of this header; the common case, and a copy fewer), else
// into a struct of this version cut to the caller's size.
template <typename T, typename Fill>
void FillSized(T* out, Fill&& fill) {
    // out must have passed Sized already, since its size is read here without a check for null.
    if (out->size >= sizeof(T)) {
        // memset wipes the size along with the rest, so it is kept and put back. It may exceed
        // sizeof(T) when the host was built with a longer struct; the bytes past sizeof(T) are
        // left alone.
        const uint32_t size = out->size;
        std::memset(out, 0, sizeof(T));
        fill(*out);
        out->size = size;
        return;
    }
    T full{};
    full.size = sizeof full;
    fill(full);
    CopySized(full, out);
}

// Several values spaced: cut before a value that does not fit whole.
template <std::size_t N>
void CopyWords(char (&field)[N], const std::string& text) {
    // No terminator is written here: the field must be zeroed beforehand, as FillSized does.
    std::size_t length = velkor::text::Utf8Fitting(text, N);
    // If the cut falls just before a space, the last value is whole and stays. Otherwise the cut
    // moves back to the space before it: for "alpha beta" cut at 8, the search from there finds
    // the space at 5 and leaves "alpha". If the first value alone is too long there is no such
    // space, and the field stays empty.
    if (length < text.size() && text[length] != ' ') {
        const std::size_t space = text.rfind(' ', length);
        length = space == std::string::npos ? 0 : space;
    }
    std::memcpy(field, text.data(), length);
}

// For refusals decided in this layer: no system error stands behind them, so error is 0 and the
// reason says it all. Returning status lets a caller fail in one statement.
int Fail(PropertyState& state, int status, std::string reason) {
    state.failure.error = 0;
    state.failure.reason = std::move(reason);
    return status;
}

// The adapter id names among the list, into at.
int Locate(PropertyState& state, const char* id, std::size_t& at) {
    if (id == nullptr) return Fail(state, NIC_ERR_PARAM, "no adapter was named");
    const std::vector<AdapterIdentity>& adapters = state.adapters;
    // found is only a hint. Its range and the id are both checked again, so an outdated one costs
    // a search and never gives the wrong adapter.
    if (state.found < adapters.size() && adapters[state.found].id == id) {
        at = state.found;
        return NIC_SUCCESS;
    }
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        if (adapters[i].id != id) continue;
        // at is set only when the adapter is found; on failure the caller must not use it.
        at = state.found = i;
        return NIC_SUCCESS;
    }
    return Fail(state, NIC_ERR_INDEX,
                std::string("no adapter ") + id + " in the list" +
                    (adapters.empty() ? " (velkor_adapter_count makes it)" : ""));
}

int ReadOne(PropertyBackend& backend, PropertyState& state, std::size_t at) {
    // Raised before the read, so that an earlier description is no longer trusted even if the read
    // fails half-way.
    ++state.reads;
    const int status = backend.ReadProperties(at, state.failure);
    // Marked even when the read failed, so Ready does not repeat a failing read at each call.
    // velkor_property_count reads again regardless of the mark.
    state.read[at] = 1;
    return status;
}

// The adapter named, read if it was not since the list was made.
int Ready(PropertyBackend& backend, PropertyState& state, const char* id, std::size_t& at) {
    // This form, used throughout, takes any nonzero status for a failure and so relies on
    // NIC_SUCCESS being 0.
    if (const int status = Locate(state, id, at)) return status;
    // A failed first read is reported to the call that caused it; later calls find the mark and go
    // on with what the backend holds.
    return state.read[at] ? NIC_SUCCESS : ReadOne(backend, state, at);
}

// The property at index of the adapter, described into state.described.
int Described(PropertyBackend& backend, PropertyState& state, const char* id, unsigned int index) {
    std::size_t at = 0;
    if (const int status = Ready(backend, state, id, at)) return status;
    // Checked at every call, before the kept description is considered, against the count the
    // backend gives now.
    if (index >= backend.PropertyCount(at))
        return Fail(state, NIC_ERR_INDEX,
                    "adapter " + state.adapters[at].id + " has " + std::to_string(backend.PropertyCount(at)) +
                        " properties");
    if (state.describedAdapter != at || state.describedIndex != index || state.describedAt != state.reads) {
        // The kept description is disowned while it is being overwritten. If Describe throws,
        // half-filled contents then match no later request.
        state.describedAdapter = kNone;
        backend.Describe(at, index, state.described);
        state.describedAdapter = at;
        state.describedIndex = index;
        state.describedAt = state.reads;
    }
    return NIC_SUCCESS;
}

int32_t KindNumber(Kind kind) {
    switch (kind) {
    case Kind::OnOff: return VELKOR_PROPERTY_SWITCH;
    case Kind::Number: return VELKOR_PROPERTY_NUMBER;
    case Kind::Choice: return VELKOR_PROPERTY_CHOICE;
    case Kind::Text: return VELKOR_PROPERTY_TEXT;
    // Fixed shares the return below with any value outside the enum. Without a default label, a
    // compiler can warn when a new Kind is not handled here.
    case Kind::Fixed: break;
    }
    return VELKOR_PROPERTY_FIXED;
}

// A change by text, or where text is null by number.
int Change(const char* id, const char* name, const char* text, std::optional<int64_t> number, bool apply,
           int* changes) noexcept {
    return WithProperties([&](PropertyBackend& backend, PropertyState& state) -> int {
        if (name == nullptr) return Fail(state, NIC_ERR_PARAM, "no property was named");
        // An optional tells a number of 0 from no number at all, so setting a property to 0 is not
        // taken for a missing value.
        if (text == nullptr && !number) return Fail(state, NIC_ERR_PARAM, "no value was given");
        PropertyValue value;
        if (number) {
            value.isNumber = true;
            value.number = *number;
        } else {
            value.text = text;
        }
        std::size_t at = 0;
        // Locate and not Ready: no read is forced before a change or a check.
        if (const int status = Locate(state, id, at)) return status;
        bool differs = false;
        // Only an applied change outdates the kept description. It does so beforehand, since a
        // change that fails may still have altered something. A check leaves both reads and the
        // read mark alone.
        if (apply) ++state.reads;
        const int status = backend.Change(at, name, value, apply, differs, state.failure);
        // Whatever the status, the adapter now counts as read, so Ready will not read it of its
        // own accord.
        if (apply) state.read[at] = 1;
        // Written only on success, so a failed check leaves the caller's value as it was.
        if (changes != nullptr && status == NIC_SUCCESS) *changes = differs ? 1 : 0;
        return status;
    });
}

}  // namespace
}  // namespace velkor

using velkor::PropertyBackend;
using velkor::PropertyState;

extern "C" {

// Has to come before the calls that name an adapter: until it succeeds the list is empty and
// Locate finds nothing.
VELKOR_API int velkor_adapter_count(unsigned int* count) {
    return velkor::WithProperties([&](PropertyBackend& backend, PropertyState& state) -> int {
        if (count == nullptr) return velkor::Fail(state, NIC_ERR_PARAM, "no count was given");
        // The new list may put another adapter at an old position, so a description kept by
        // position must not survive it.
        ++state.reads;
        state.read.clear();
        state.found = 0;
        const int status = backend.ListAdapters(state.adapters, state.failure);
        if (status != NIC_SUCCESS) {
            // Whatever the backend had listed before it failed is dropped, so no later call works
            // on half a list.
            state.adapters.clear();
            return status;
        }
        // One mark for each adapter, all unread: properties are read when first needed, not while
        // listing.
        state.read.assign(state.adapters.size(), 0);
        *count = static_cast<unsigned int>(state.adapters.size());
        return NIC_SUCCESS;
    });
}

VELKOR_API int velkor_adapter_get(unsigned int index, VelkorAdapter* adapter) {
    return velkor::WithProperties([&](PropertyBackend& backend, PropertyState& state) -> int {
        if (!velkor::Sized(adapter, offsetof(VelkorAdapter, properties) + sizeof adapter->properties))
            return velkor::Fail(state, NIC_ERR_PARAM, velkor::kUnsized);
        if (index >= state.adapters.size()) return velkor::Fail(state, NIC_ERR_INDEX, "no adapter at that index");
        const velkor::AdapterIdentity& identity = state.adapters[index];
        velkor::FillSized(adapter, [&](VelkorAdapter& full) {
            // Reports without reading, which keeps a walk over the list cheap. A 0 therefore means
            // either not read yet or no properties.
            full.properties = state.read[index] ? static_cast<uint32_t>(backend.PropertyCount(index)) : 0;
            velkor::text::CopyUtf8(full.id, identity.id);
            velkor::text::CopyUtf8(full.name, identity.name);
            velkor::text::CopyUtf8(full.description, identity.description);
        });
        return NIC_SUCCESS;
    });
}

VELKOR_API int velkor_property_count(const char* adapter, unsigned int* count) {
    return velkor::WithProperties([&](PropertyBackend& backend, PropertyState& state) -> int {
        if (count == nullptr) return velkor::Fail(state, NIC_ERR_PARAM, "no count was given");
        std::size_t at = 0;
        if (const int status = velkor::Locate(state, adapter, at)) return status;
        // Reads every time, unlike Ready, which makes this the call by which a host refreshes one
        // adapter.
        if (const int status = velkor::ReadOne(backend, state, at)) return status;
        *count = static_cast<unsigned int>(backend.PropertyCount(at));
        return NIC_SUCCESS;
    });
}

VELKOR_API int velkor_property_read_all(void) {
    return velkor::WithProperties([&](PropertyBackend& backend, PropertyState& state) -> int {
        ++state.reads;
        const int status = backend.ReadAllProperties(state.failure);
        // All adapters are marked, even when the status is a failure, so the calls after it do not
        // read them again one by one.
        state.read.assign(state.adapters.size(), 1);
        return status;
    });
}

VELKOR_API int velkor_property_get(const char* adapter, unsigned int index, VelkorProperty* property) {
    return velkor::WithProperties([&](PropertyBackend& backend, PropertyState& state) -> int {
        if (!velkor::Sized(property, offsetof(VelkorProperty, kind) + sizeof property->kind))
            return velkor::Fail(state, NIC_ERR_PARAM, velkor::kUnsized);
        // Done before the caller's struct is touched, so a failure leaves it unchanged.
        if (const int status = velkor::Described(backend, state, adapter, index)) return status;
        const velkor::PropertyDescription& described = state.described;
        velkor::FillSized(property, [&](VelkorProperty& full) {
            full.kind = velkor::KindNumber(described.kind);
            full.changeable = described.changeable ? 1 : 0;
            velkor::text::CopyUtf8(full.name, described.name);
            velkor::text::CopyUtf8(full.displayName, described.displayName);
            velkor::text::CopyUtf8(full.group, described.group);
            // A list of values must not end in a fragment that looks like a value of its own, so
            // it is cut between words; a single value is cut wherever the field ends.
            if (described.several)
                velkor::CopyWords(full.current, described.current);
            else
                velkor::text::CopyUtf8(full.current, described.current);
            velkor::text::CopyUtf8(full.defaultValue, described.defaultValue);
            velkor::text::CopyUtf8(full.lastingKey, described.lastingKey);
            full.hasDefault = described.hasDefault ? 1 : 0;
            // For the other kinds these fields keep the zeros FillSized gave them.
            if (described.kind == velkor::Kind::Number) {
                full.minimum = described.minimum;
                full.maximum = described.maximum;
                full.step = described.step;
                full.base = described.base;
            }
            // The bound for the choice argument of velkor_property_choice.
            full.choices = static_cast<uint32_t>(described.choices.size());
            full.several = described.several ? 1 : 0;
            full.maxLength = described.maxLength;
            full.upperCase = described.upperCase ? 1 : 0;
        });
        return NIC_SUCCESS;
    });
}

VELKOR_API int velkor_property_choice(const char* adapter, unsigned int index, unsigned int choice,
                                      VelkorChoice* out) {
    return velkor::WithProperties([&](PropertyBackend& backend, PropertyState& state) -> int {
        if (!velkor::Sized(out, offsetof(VelkorChoice, selected) + sizeof out->selected))
            return velkor::Fail(state, NIC_ERR_PARAM, velkor::kUnsized);
        // A host that walks the choices right after velkor_property_get is served from the same
        // description, without asking the backend for it each time.
        if (const int status = velkor::Described(backend, state, adapter, index)) return status;
        const std::vector<velkor::PropertyChoice>& choices = state.described.choices;
        if (choice >= choices.size())
            return velkor::Fail(state, NIC_ERR_INDEX,
                                state.described.name + " has " + std::to_string(choices.size()) + " choices");
        velkor::FillSized(out, [&](VelkorChoice& full) {
            full.selected = choices[choice].selected ? 1 : 0;
            velkor::text::CopyUtf8(full.value, choices[choice].value);
            velkor::text::CopyUtf8(full.text, choices[choice].text);
        });
        return NIC_SUCCESS;
    });
}

VELKOR_API int velkor_property_find(const char* adapter, const char* name, unsigned int* index) {
    return velkor::WithProperties([&](PropertyBackend& backend, PropertyState& state) -> int {
        if (name == nullptr || index == nullptr) return velkor::Fail(state, NIC_ERR_PARAM, "a null argument");
        std::size_t at = 0;
        if (const int status = velkor::Ready(backend, state, adapter, at)) return status;
        // Found into a local, so *index keeps its value when the name is not there.
        std::size_t found = 0;
        if (const int status = backend.Find(at, name, found, state.failure)) return status;
        *index = static_cast<unsigned int>(found);
        return NIC_SUCCESS;
    });
}

VELKOR_API int velkor_property_check(const char* adapter, const char* name, const char* value, int* changes) {
    // The empty braces are an absent number, so a null value is refused and not read as 0. With
    // apply false the backend is asked only whether the value would change anything.
    return velkor::Change(adapter, name, value, {}, false, changes);
}

VELKOR_API int velkor_property_set(const char* adapter, const char* name, const char* value) {
    return velkor::Change(adapter, name, value, {}, true, nullptr);
}

VELKOR_API int velkor_property_set_number(const char* adapter, const char* name, int64_t value) {
    // Text is null here, so the value goes to the backend as a number, without being written out
    // and parsed.
    return velkor::Change(adapter, name, nullptr, value, true, nullptr);
}

// Reads the state directly: WithProperties would clear the very failure being asked for.
VELKOR_API int velkor_property_errno(void) { return velkor::State().failure.error; }

// The text stays the library's and is overwritten by later calls. When the last call left no
// reason it is an empty string, not null.
VELKOR_API const char* velkor_property_reason(void) { return velkor::State().failure.reason.c_str(); }

}  // extern "C"
