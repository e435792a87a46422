// A module's state written out field by field as text, so that two moments
// of a process (the end of one pass of the restart loop and the end of the
// next) can be compared and a difference named by its module and field.
//
// Numbers are written as they are, pointers and callbacks by whether they are
// set, texts as they are (a char array up to its end), containers by their
// size, other arrays element by element,
// an object behind an interface by the name of its type;
// a struct inside a state needs a field list of its own (KILN_STATE_TYPE).
// A type none of these fit does not compile, so a field cannot be passed over
// by accident; and a field list must name every field of its struct (checked
// when it compiles, for structs of up to 256 scalars and array elements).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

class StateFields {
public:
    struct Entry {
        std::string field;
        std::string value;
    };

    template <class T>
    void Add(std::string_view name, const T& value);

    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    void Put(std::string_view name, std::string value)
    {
        std::string field = m_prefix;
        field += name;
        m_entries.push_back(Entry{std::move(field), std::move(value)});
    }

    static std::string Number(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }

    std::string m_prefix;
    std::vector<Entry> m_entries;
};

namespace state_fields {

template <class T>
struct IsAtomic : std::false_type {};
template <class T>
struct IsAtomic<std::atomic<T>> : std::true_type {};

// Locks carry nothing that a later pass could find changed.
template <class T>
constexpr bool kIsLock = std::is_same_v<T, std::mutex> || std::is_same_v<T, std::recursive_mutex> ||
                         std::is_same_v<T, std::shared_mutex> || std::is_same_v<T, std::condition_variable> ||
                         std::is_same_v<T, std::condition_variable_any> || std::is_same_v<T, std::once_flag>;

template <class T>
concept Listed = requires(StateFields& out, const T& value) { WriteStateFields(out, value); };
template <class T>
concept Text = std::is_convertible_v<const T&, std::string_view>;
template <class T>
concept Sized = requires(const T& value) { value.size(); };
template <class T>
concept Counted = requires(const T& value) { value.Count(); };
template <class T>
concept Lengthed = requires(const T& value) { value.length + 0; };
template <class T>
concept Iterable = requires(const T& value) { value.begin() != value.end(); };
template <class T>
concept Settable = std::is_constructible_v<bool, const T&>;

template <class T>
constexpr bool kUnwritable = false;

// Arrays longer than this write only their elements that are not zero: a
// table of key states or sample slots stays a few lines when it is clear.
constexpr size_t kWholeArray = 64;

// The field count of an aggregate, as brace initialisation sees it: an
// array takes one initialiser per element (nested arrays flattened).
struct AnyField {
    template <class T>
    operator T() const;
};

template <class T, size_t... I>
constexpr bool BracesTake(std::index_sequence<I...>)
{
    return requires { T{(void(I), AnyField{})...}; };
}

template <class T>
constexpr size_t Slots()
{
    if constexpr (std::is_array_v<T>)
        return std::extent_v<T> * Slots<std::remove_extent_t<T>>();
    else
        return 1;
}

// Braces of more initialisers than this cost the compiler too much: a
// struct that holds a large array (a vertex block, a table of keys) is not
// checked.
constexpr size_t kCheckedSlots = 256;

// True when the braces of T take exactly `slots` initialisers: the list has
// named every field.
template <class T, size_t slots>
constexpr bool NamesEveryField()
{
    if constexpr (slots > kCheckedSlots)
        return true;
    else
        return BracesTake<T>(std::make_index_sequence<slots>{}) &&
               !BracesTake<T>(std::make_index_sequence<slots + 1>{});
}
template <class T, size_t slots>
constexpr bool kNamesEveryField = NamesEveryField<T, slots>();

}  // namespace state_fields

template <class T>
void StateFields::Add(std::string_view name, const T& value)
{
    namespace sf = state_fields;
    if constexpr (std::is_same_v<T, bool>) {
        Put(name, value ? "true" : "false");
    } else if constexpr (std::is_integral_v<T>) {
        Put(name, std::to_string(value));
    } else if constexpr (std::is_enum_v<T>) {
        Put(name, std::to_string(static_cast<std::underlying_type_t<T>>(value)));
    } else if constexpr (std::is_floating_point_v<T>) {
        Put(name, Number(double(value)));
    } else if constexpr (std::is_pointer_v<T> || std::is_member_pointer_v<T> || std::is_null_pointer_v<T>) {
        Put(name, value != nullptr ? "set" : "null");
    } else if constexpr (sf::IsAtomic<T>::value) {
        Add(name, value.load());
    } else if constexpr (std::is_same_v<std::remove_cv_t<T>, char[std::extent_v<T>]> && std::extent_v<T> > 0) {
        // A text kept in a fixed buffer: up to its end.
        size_t length = 0;
        while (length < std::extent_v<T> && value[length] != '\0')
            ++length;
        Put(name, "\"" + std::string(value, length) + "\"");
    } else if constexpr (std::is_array_v<T>) {
        const size_t count = std::extent_v<T>;
        for (size_t i = 0; i < count; ++i) {
            if constexpr (std::is_arithmetic_v<std::remove_all_extents_t<T>> && std::rank_v<T> == 1 &&
                          std::extent_v<T> > sf::kWholeArray)
                if (value[i] == 0) continue;
            std::string element(name);
            element += "[" + std::to_string(i) + "]";
            Add(element, value[i]);
        }
    } else if constexpr (sf::Listed<T>) {
        const size_t outer = m_prefix.size();
        // A module's own state is written without its variable's name.
        if (!name.empty()) {
            m_prefix += name;
            m_prefix += '.';
        }
        WriteStateFields(*this, value);
        m_prefix.resize(outer);
    } else if constexpr (sf::Text<T>) {
        Put(name, "\"" + std::string(std::string_view(value)) + "\"");
    } else if constexpr (sf::Sized<T>) {
        Put(name, "size " + std::to_string(value.size()));
    } else if constexpr (sf::Counted<T>) {
        Put(name, "count " + std::to_string(value.Count()));
    } else if constexpr (sf::Lengthed<T>) {
        Put(name, "length " + std::to_string(value.length));
    } else if constexpr (sf::Iterable<T>) {
        size_t count = 0;
        for (auto i = value.begin(); i != value.end(); ++i)
            ++count;
        Put(name, "size " + std::to_string(count));
    } else if constexpr (std::is_polymorphic_v<T>) {
        // An object reached through its interface (a seam a test may replace):
        // which implementation is in place.
        Put(name, typeid(value).name());
    } else if constexpr (std::is_same_v<T, std::thread>) {
        Put(name, value.joinable() ? "running" : "none");
    } else if constexpr (sf::kIsLock<T>) {
        Put(name, "lock");
    } else if constexpr (sf::Settable<T>) {
        Put(name, static_cast<bool>(value) ? "set" : "null");
    } else {
        static_assert(sf::kUnwritable<T>, "a struct inside a module state needs its field list (KILN_STATE_TYPE)");
    }
}

// Calls macro(context, x) for each further argument x.
#define KILN_STATE_PARENS ()
#define KILN_STATE_EXPAND(...) KILN_STATE_EXPAND3(KILN_STATE_EXPAND3(KILN_STATE_EXPAND3(KILN_STATE_EXPAND3(__VA_ARGS__))))
#define KILN_STATE_EXPAND3(...) KILN_STATE_EXPAND2(KILN_STATE_EXPAND2(KILN_STATE_EXPAND2(KILN_STATE_EXPAND2(__VA_ARGS__))))
#define KILN_STATE_EXPAND2(...) KILN_STATE_EXPAND1(KILN_STATE_EXPAND1(KILN_STATE_EXPAND1(KILN_STATE_EXPAND1(__VA_ARGS__))))
#define KILN_STATE_EXPAND1(...) __VA_ARGS__
#define KILN_STATE_FOR_EACH(macro, context, ...) \
    __VA_OPT__(KILN_STATE_EXPAND(KILN_STATE_FOR_EACH_STEP(macro, context, __VA_ARGS__)))
#define KILN_STATE_FOR_EACH_STEP(macro, context, x, ...) \
    macro(context, x) __VA_OPT__(KILN_STATE_FOR_EACH_AGAIN KILN_STATE_PARENS(macro, context, __VA_ARGS__))
#define KILN_STATE_FOR_EACH_AGAIN() KILN_STATE_FOR_EACH_STEP

#define KILN_STATE_ADD_(object, field) kiln_state_out_.Add(#field, (object).field);
#define KILN_STATE_SLOTS_(object, field) +::state_fields::Slots<decltype(std::remove_cvref_t<decltype(object)>::field)>()

// Writes the named fields of `object` (a state struct or one inside it) to
// the StateFields `out`; the fields named must be all of its fields.
#define KILN_STATE_FIELDS(out_, object, ...)                                                                    \
    do {                                                                                                        \
        static_assert(::state_fields::kNamesEveryField<std::remove_cvref_t<decltype(object)>,                     \
                                                     0 KILN_STATE_FOR_EACH(KILN_STATE_SLOTS_, object, __VA_ARGS__)>, \
                      "the field list does not name every field of the state");                                \
        StateFields& kiln_state_out_ = (out_);                                                                  \
        KILN_STATE_FOR_EACH(KILN_STATE_ADD_, object, __VA_ARGS__)                                               \
    } while (0)

// The field list of a class with constructors or private fields, whose
// braces cannot show whether the list names every field.
#define KILN_STATE_CLASS_FIELDS(out_, object, ...)                    \
    do {                                                              \
        StateFields& kiln_state_out_ = (out_);                        \
        KILN_STATE_FOR_EACH(KILN_STATE_ADD_, object, __VA_ARGS__)     \
    } while (0)

// The field list of a struct that a module state holds by value.
#define KILN_STATE_TYPE(Type, ...)                                                            \
    [[maybe_unused]] inline void WriteStateFields(StateFields& out, const Type& value)        \
    {                                                                                         \
        KILN_STATE_FIELDS(out, value, __VA_ARGS__);                                           \
    }

// The same for a class with constructors (the list is not checked).
#define KILN_STATE_CLASS(Type, ...)                                                           \
    [[maybe_unused]] inline void WriteStateFields(StateFields& out, const Type& value)        \
    {                                                                                         \
        KILN_STATE_CLASS_FIELDS(out, value, __VA_ARGS__);                                     \
    }
