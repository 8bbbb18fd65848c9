-- Checking a version across lines: every line's Quel module must report the
-- version given; a line with another one fails, so the exit status says
-- whether the whole rack is up to date.
--
--   zovur run examples/check_version.lua --json --line /dev/ttyUSB0 --line /dev/ttyUSB1 -- 1.3

local wanted = arg[1] or fail("give the version wanted: -- 1.3")
local reply, why = quel("VER")
if not reply then fail("no answer to VER: " .. why) end
local version = reply:match("^VER (%S+)")
result{ version = version, wanted = wanted }
if version ~= wanted then fail(LINE .. " has version " .. tostring(version) .. ", not " .. wanted) end
print(LINE .. ": version " .. version)
