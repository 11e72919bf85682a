// Redact: masks personal data in text for display, storage and prompts:
// credentials (through Secrets), then e-mail addresses (first character and
// domain kept) and phone numbers (last two digits kept).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/regex.h"
#include "common/secrets.h"

namespace tidewell::Redact {

// Secrets, e-mail addresses and phone numbers masked.
std::string pii(std::string_view text);
// The secret scan alone.
Secrets::Result secrets(std::string_view text);

// True when the whole text is a phone number.
bool isPhone(std::string_view text);
// A text found by phone() with every phone number inside it masked.
std::string maskCandidate(std::string_view text);
// Every number character but the last two replaced by "*".
std::string maskPhone(std::string_view text);

// An e-mail address.
const Regex& email();
// The e-mail addresses of a text, as email().all() finds them but in time linear in
// the text (runs of address characters without an "@" are passed over at once).
std::vector<Regex::Match> emails(const icu::UnicodeString& text);
// A phone-number candidate (dates, times of day and amounts excluded).
const Regex& phone();

}  // namespace tidewell::Redact
