-- Commissioning a controller: set its date and time from this PC's clock,
-- load the program, start it with its parameters and wait for its answer.
--
--   zovur run examples/commission.lua --line /dev/ttyUSB0 -- prog.exe "1 2"
--
-- arg[1] is the program file (at most 12 characters, in the current
-- folder or below), arg[2] its parameters (at most four words).

local program = arg[1] or fail("give the program file: -- prog.exe \"PARAMETERS\"")
local params = arg[2] or ""
local name = program:match("[^/]+$")

-- Wake the console and wait for its prompt.
send("\r")
if not expect("> ", 5) then fail("no prompt from the controller") end

-- The PC's date and time, as ALT_D and ALT_T type them.
key("ALT_D")
local _, date = expect("Date is (%S+)\r")
key("ALT_T")
local _, time = expect("Time is (%S+)\r")
print("clock set to " .. date .. " " .. time)

local r = load(program, { run = params })
if not r.ok then fail("load failed: " .. r.reason) end
print(string.format("loaded %s: %d bytes in %d blocks, %d NAKs, %.1f s", name, r.bytes, r.blocks, r.naks, r.seconds))

-- The program says it runs, then prints its own lines.
local i, _, got = expect{ "Running " .. name .. " with parameters ([^\r\n]*)\r", "Unknown command", timeout = 10 }
if i ~= 1 then fail(name .. " did not start") end
print("running with parameters: " .. got)

result{ program = name, date = date, time = time, bytes = r.bytes, naks = r.naks }
