#pragma once
// How deep a JSON text nests, looked at before it is read: a reader that builds a value of
// every list and object inside another would spend its memory, or its stack, on a text that
// nests without end.
#include <string_view>

namespace seal {

// Whether the text nests lists and objects deeper than limit levels; brackets inside strings
// do not count. It reads the text once and builds nothing.
bool nested_deeper_than(std::string_view s, int limit);

}  // namespace seal
