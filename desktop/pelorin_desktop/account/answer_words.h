#pragma once
// The one sentence the window shows for an answer of the account service that is not good.
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/account/service_request.h"

namespace desktop::account {

inline constexpr std::string_view APP_BUG = "Something went wrong in the app. Please update it.";
inline constexpr std::string_view TROUBLE = "The service is having trouble. Try again later.";
inline constexpr std::string_view ACCOUNT_TROUBLE = "The account service is having trouble. Try again later.";
inline constexpr std::string_view BUSY = "The service is busy. Try again in a moment.";
inline constexpr std::string_view UNREACHABLE = "The account service cannot be reached.";
inline constexpr std::string_view TOO_MANY_HERE = "Too many tries from this network. Wait a minute and try again.";
inline constexpr std::string_view WRONG_PLACE = "Check the account service and witness addresses in settings.";
inline constexpr std::string_view CODE_WRONG =
    "That code is not right, or it was used already. Wait for the next code and try again.";

// The sign-in table's sentence for a status and refusal field; empty when it has none.
std::string_view signin_words(int status, std::string_view field);

// "The service answered in a way this app does not know (status <status>). Try again later, or
// update the app."
std::string unknown_answer(const Answer& answer);

// The sentence for an answer that is not good; signin: it answered a sign-in.
std::string words_for(const Answer& answer, bool signin = false);

}  // namespace desktop::account
