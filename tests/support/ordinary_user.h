// Access checks as an ordinary user sees them, also when the tests run as
// root (as CI does): root may open every file, so there the work runs in a
// child that has become the user nobody.
#pragma once

#include <functional>
#include <string>

// What `work` returned, run as nobody in a child when this process is root,
// otherwise here.
std::string AsAnOrdinaryUser(const std::function<std::string()>& work);
