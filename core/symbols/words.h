#pragma once
// Splitting symbol texts at Unicode white space (UTF-8), the way the
// normalisers and the search read "words".

#include <string_view>
#include <vector>

namespace tarvine::symbols {

// The first run of non-white-space characters; empty when there is none.
std::string_view first_word(std::string_view s);
// Every run of non-white-space characters, in order.
std::vector<std::string_view> split_words(std::string_view s);

}  // namespace tarvine::symbols
