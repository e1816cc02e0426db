#pragma once

#include <string>
#include <string_view>

// `text`, JSON or what is left of it, as it may be logged: "****" stands in place of
//  - the password in any string that is a location ("ftp://user:password@host/file"),
//  - the value of a member whose name is that of a secret setting ("AuthorizationKey", "...Password" and the like), and
//    the member "value" in a text that names one, as in ChangeConfiguration.
// Linear in the length; throws for nothing that the text holds.
std::string MaskSecrets(std::string_view text);
