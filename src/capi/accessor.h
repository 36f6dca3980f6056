#pragma once

// The accessor exports: one line per export, naming the export, its result type, the handle it
// takes (by record name: User stands for qvnUserHandle) and the member it reads. The files that
// use these macros are src/c_wrapper/qvn_<record in lower case>.cpp; their base name is the log
// tag. For example, src/c_wrapper/qvn_leaderboardentry.cpp:
//
//     #include "capi/accessor.h"
//     #include "qvn_LeaderboardEntry.h"
//
//     QVN_ACCESSOR(qvn_LeaderboardEntry_GetRank, int32_t, LeaderboardEntry, rank_)
//     QVN_ACCESSOR(qvn_LeaderboardEntry_GetUser, qvnUserHandle, LeaderboardEntry, user_)
//     QVN_ACCESSOR(qvn_LeaderboardEntry_GetExtraData, const void*, LeaderboardEntry, extra_data_)
//     QVN_ACCESSOR_SIZE(qvn_LeaderboardEntry_GetExtraDataLength, uint32_t, LeaderboardEntry,
//                       extra_data_)
//
// and for a paged array (the element handle, the count, the page links):
//
//     QVN_ACCESSOR_ELEMENT(qvn_DestinationArray_GetElement, qvnDestinationHandle,
//                          DestinationArray, data_, size_t)
//     QVN_ACCESSOR_SIZE(qvn_DestinationArray_GetSize, size_t, DestinationArray, data_)
//     QVN_ACCESSOR(qvn_DestinationArray_GetNextUrl, const char*, DestinationArray, next_)
//     QVN_ACCESSOR_NOT_EMPTY(qvn_DestinationArray_HasNextPage, DestinationArray, next_)
//
// Every export made here:
//   - given a null handle logs "<export>: got a null handle, returning a zero value" and returns
//     the zero value of its result: 0, false, 0.0, null, and for an enumeration its unknown
//     value (qvnRoomJoinPolicy_Unknown is 5, qvnPlatformInitializeResult_Unknown is -7);
//   - otherwise reads under the export barrier (base/barrier.h): an exception is logged with
//     one of the three catch lines and the zero value is returned.
//
// What a member becomes, by the result type:
//   std::string                 -> const char* (the member's text, never null)
//   byte buffer (std::string,   -> any pointer type (first byte; never null, also when empty)
//   std::vector<uint8_t>)
//   a record                    -> its handle (the member's address; a first member shares the
//                                  address of its record)
//   pointer to a record or null -> its handle or null (QVN_ACCESSOR_OPTIONAL)
//   anything else               -> static_cast to the result type (numbers, bool, enums, IDs)
// A record result is checked at compile time against the record that the handle type names
// (capi/handles.h).
//
// The macros (Rec is the record name of the handle type: User for qvnUserHandle,
// MatchmakingRoom for qvnMatchmakingRoomHandle; `m` is the record behind the handle, a const
// reference):
//   QVN_ACCESSOR(Export, Result, Rec, member)                m.member
//   QVN_ACCESSOR_OPTIONAL(Export, Result, Rec, has, member)   m.has ? &m.member : null
//   QVN_ACCESSOR_SIZE(Export, Result, Rec, member)           m.member.size()
//   QVN_ACCESSOR_NOT_EMPTY(Export, Rec, member)              bool: !m.member.empty()
//   QVN_ACCESSOR_ELEMENT(Export, Result, Rec, member, IndexType)
//       element `index` of the vector m.member; an index at or past its size raises
//       std::out_of_range "invalid vector<T> subscript" (logged by the barrier's second line;
//       the zero value is returned). The index is compared unsigned.
//   QVN_ACCESSOR_EXPR(Export, Result, Rec, expr)             any expression over `m`
//   QVN_ACCESSOR_ARG(Export, Result, Rec, ArgType, arg, expr)
//       an export with a second argument `arg`, which is not looked at for a null handle.
//
// The declaration of each export stays in its public header (include/qvn_<Family>.h), written
// out with its comment; the definition here must match it.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/barrier.h"
#include "capi/handles.h"
#include "enums/enums.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {
namespace Accessors {

// The zero value of an accessor's result: the unknown value of an enumeration, else R{}.
template <class R, class = void>
struct Zero {
    static constexpr R Value() { return R{}; }
};
template <class R>
struct Zero<R, std::void_t<decltype(EnumTraits<R>::kUnknown)>> {
    static constexpr R Value() { return UnknownEnumValue<R>(); }
};
template <class R>
constexpr R ZeroValue() {
    return Zero<R>::Value();
}
static_assert(ZeroValue<qvnRoomJoinPolicy>() == 5, "unset join policy");
static_assert(ZeroValue<qvnPlatformInitializeResult>() == -7, "unknown initialize result");
static_assert(ZeroValue<qvnSendPolicy>() == 2, "unknown send policy");
static_assert(ZeroValue<qvnAchievementType>() == 0, "unknown achievement type");

template <class T>
struct IsByteBuffer : std::false_type {};
template <>
struct IsByteBuffer<std::string> : std::true_type {};
template <>
struct IsByteBuffer<std::vector<uint8_t>> : std::true_type {};
template <>
struct IsByteBuffer<std::vector<char>> : std::true_type {};

template <class H, class = void>
struct IsHandle : std::false_type {};
template <class H>
struct IsHandle<H, std::void_t<typename HandleTraits<H>::Model>> : std::true_type {};

// The first byte of a buffer; a valid pointer also for an empty buffer.
template <class B>
const void* FirstByte(const B& buffer) {
    static const char kNoBytes = 0;
    return buffer.empty() ? static_cast<const void*>(&kNoBytes)
                          : static_cast<const void*>(buffer.data());
}

// Turns what an accessor read into its C result (see the table at the top).
template <class R, class V>
R ToResult(V&& value) {
    using D = std::decay_t<V>;
    if constexpr (std::is_same<R, const char*>::value && std::is_same<D, std::string>::value) {
        return value.c_str();
    } else if constexpr (IsByteBuffer<D>::value) {
        static_assert(std::is_pointer<R>::value, "a byte buffer is returned as a pointer");
        return static_cast<R>(FirstByte(value));
    } else if constexpr (std::is_class<D>::value) {
        static_assert(IsHandle<R>::value, "a record is returned as a handle");
        static_assert(std::is_same<HandleModel<R>, D>::value,
                      "the result handle names another record than the member");
        static_assert(std::is_lvalue_reference<V>::value, "a handle needs a member, not a copy");
        return ToHandle<R>(&value);
    } else if constexpr (std::is_pointer<D>::value &&
                         std::is_class<std::remove_pointer_t<D>>::value) {
        static_assert(IsHandle<R>::value, "a record is returned as a handle");
        static_assert(
            std::is_same<HandleModel<R>, std::remove_const_t<std::remove_pointer_t<D>>>::value,
            "the result handle names another record than the member");
        return ToHandle<R>(value);
    } else {
        return static_cast<R>(value);
    }
}

// Element `index` of `list`, or std::out_of_range "invalid vector<T> subscript".
template <class T>
const T& ElementAt(const std::vector<T>& list, uint64_t index) {
    if (index >= static_cast<uint64_t>(list.size())) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return list[static_cast<size_t>(index)];
}

// The body of every accessor: the null-handle rule, then `read` under the barrier.
template <class R, class H, class F>
R Read(const char* sourceFile, const char* exportName, H handle, F&& read) noexcept {
    return CallGuardedWithHandle(sourceFile, exportName, handle, ZeroValue<R>(),
                                 [&]() -> R { return ToResult<R>(read(*FromHandle(handle))); });
}

}  // namespace Accessors
}  // namespace Platform
}  // namespace QVN

#define QVN_ACCESSOR_RECORD(Rec) ::QVN::Platform::HandleModel<qvn##Rec##Handle>

#define QVN_ACCESSOR_EXPR(Export, Result, Rec, expr)                                       \
    QVN_EXPORT Result Export(const qvn##Rec##Handle handle) {                              \
        return ::QVN::Platform::Accessors::Read<Result>(                                   \
            __FILE__, #Export, handle,                                                     \
            [&](const QVN_ACCESSOR_RECORD(Rec) & m) -> decltype(auto) { return (expr); }); \
    }

#define QVN_ACCESSOR_ARG(Export, Result, Rec, ArgType, arg, expr)                          \
    QVN_EXPORT Result Export(const qvn##Rec##Handle handle, ArgType arg) {                 \
        return ::QVN::Platform::Accessors::Read<Result>(                                   \
            __FILE__, #Export, handle,                                                     \
            [&](const QVN_ACCESSOR_RECORD(Rec) & m) -> decltype(auto) { return (expr); }); \
    }

#define QVN_ACCESSOR(Export, Result, Rec, member) QVN_ACCESSOR_EXPR(Export, Result, Rec, m.member)
#define QVN_ACCESSOR_OPTIONAL(Export, Result, Rec, has, member) \
    QVN_ACCESSOR_EXPR(Export, Result, Rec, m.has ? &m.member : nullptr)
#define QVN_ACCESSOR_SIZE(Export, Result, Rec, member) \
    QVN_ACCESSOR_EXPR(Export, Result, Rec, m.member.size())
#define QVN_ACCESSOR_NOT_EMPTY(Export, Rec, member) \
    QVN_ACCESSOR_EXPR(Export, bool, Rec, !m.member.empty())
#define QVN_ACCESSOR_ELEMENT(Export, Result, Rec, member, IndexType) \
    QVN_ACCESSOR_ARG(Export, Result, Rec, IndexType, index,          \
                     ::QVN::Platform::Accessors::ElementAt(m.member, index))
