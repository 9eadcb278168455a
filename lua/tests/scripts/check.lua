-- The checks of the Lua module test scripts: every failed check is printed
-- with its place, and done() ends the script with a non-zero status when any
-- failed.
local check = {passed = 0, failed = 0}

local function fail(what, detail)
  check.failed = check.failed + 1
  local info = debug.getinfo(3, "Sl")
  local where = info and (info.short_src .. ":" .. info.currentline) or "?"
  print(string.format("FAILED %s: %s (%s)", tostring(what), detail, where))
end

local function show(value)
  if type(value) == "string" then
    return string.format("%q", value)
  end
  return tostring(value)
end

-- Plain values equal, tables the same sequence (compared deeply).
local function same(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then
    return a == b
  end
  if #a ~= #b then
    return false
  end
  for i = 1, #b do
    if not same(a[i], b[i]) then
      return false
    end
  end
  for k in pairs(a) do
    if type(k) ~= "number" or k < 1 or k > #b then
      return false
    end
  end
  return true
end

function check.eq(actual, expected, what)
  if same(actual, expected) then
    check.passed = check.passed + 1
  else
    local function text(v)
      if type(v) ~= "table" then return show(v) end
      local parts = {}
      for i = 1, #v do parts[#parts + 1] = text(v[i]) end
      return "{" .. table.concat(parts, ", ") .. "}"
    end
    fail(what, "got " .. text(actual) .. ", expected " .. text(expected))
  end
end

function check.truthy(value, what)
  if value then
    check.passed = check.passed + 1
  else
    fail(what, "got " .. show(value))
  end
end

-- f(...) raises exactly message (no position information).
function check.raises(message, f, ...)
  local ok, err = pcall(f, ...)
  if ok then
    fail(message, "no error raised")
  elseif err ~= message then
    fail(message, "raised " .. show(err))
  else
    check.passed = check.passed + 1
  end
end

-- Counts the functions and other values of a module table.
function check.counts(module)
  local functions, constants = 0, 0
  for _, v in pairs(module) do
    if type(v) == "function" then
      functions = functions + 1
    elseif type(v) == "number" then
      constants = constants + 1
    end
  end
  return functions, constants
end

-- Waits about ms milliseconds without a busy loop (lua5.1 has no sleep).
function check.sleep(ms)
  os.execute(string.format("sleep %.3f", ms / 1000))
end

-- Calls f until it returns true, for at most about ms milliseconds.
function check.eventually(f, ms, what)
  local waited = 0
  while waited <= (ms or 5000) do
    if f() then
      check.passed = check.passed + 1
      return true
    end
    check.sleep(20)
    waited = waited + 20
  end
  fail(what, "never happened")
  return false
end

function check.done(name)
  print(string.format("%s: %d passed, %d failed", name, check.passed, check.failed))
  os.exit(check.failed == 0 and 0 or 1)
end

return check
