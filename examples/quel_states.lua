-- Reading the states of a Quel module: its name and version, then each
-- analogue channel, with the checksum when the module wants one.
--
--   zovur run examples/quel_states.lua --line /dev/ttyUSB1
--   zovur run examples/quel_states.lua --line quel -- checksum

local options = { checksum = arg[1] == "checksum" }

-- A reply that carried a sum ends with its two digits: not part of the value.
local function ask(command)
  local reply, why = quel(command, 1, options)
  if not reply then fail(command .. ": " .. why) end
  if options.checksum then reply = reply:sub(1, -3) end
  return reply
end

local name = ask("NAME"):match("^NAME (.+)$")
local version = ask("VER"):match("^VER (.+)$")
print("module " .. name .. " version " .. version)

local values = { module = name, version = version }
for channel = 0, 3 do
  local value = ask("GET " .. channel):match("^CH %d ([-+][%d.]+)$")
  if not value then fail("GET " .. channel .. ": no value in the reply") end
  print(string.format("channel %d: %s", channel, value))
  values["ch" .. channel] = tonumber(value)
end
result(values)
