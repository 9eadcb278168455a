-- The front web server's login step (lighttpd mod_magnet, before mod_proxy)
-- for requests to the web service ("/onvif/", "/control/" and the REST
-- paths "/Streaming/", "/internal/", "/ostrevin-electric/", "/system"): a
-- client's own "GATROL_TOKEN" header is removed; credentials (HTTP Basic or
-- Digest in "Authorization", else a WS-Security UsernameToken in the SOAP
-- body) are turned into a session token of the authentication service, which
-- goes on to the web service in "GATROL_TOKEN". Without valid credentials an
-- "/onvif/" request goes on without a token: the web service decides per
-- operation and challenges.
-- The other paths are checked here against the authentication service's
-- rules: a protected path (also when the service cannot be asked) answers
-- 401 with the web service's challenge without a token and 403 for a token
-- that lacks the permission; neither reaches the web service.
-- The bus bridge under "/internal/" answers loopback clients only (403 to
-- others, before any login); "/system" and "/ostrevin-electric/veradin/" go
-- on without login: their handlers authenticate themselves.
-- Credentials and tokens are never logged. A failing module or service
-- means no token.
local r = lighty.r

local path = r.req_attr["uri.path"] or ""
local function below(prefix)
  return path:sub(1, #prefix) == prefix
end
local self_authenticating = path == "/system" or below("/system/") or
    below("/ostrevin-electric/veradin/")
local rest = below("/Streaming/") or below("/internal/") or below("/ostrevin-electric/") or
    self_authenticating
if not (below("/onvif/") or below("/control/") or rest) then
  return 0
end
-- Only a token this step sets reaches the web service.
r.req_header["GATROL_TOKEN"] = nil

if below("/internal/") then
  local peer = r.req_attr["request.remote-addr"] or ""
  if not (peer:find("^127%.") or peer == "::1" or peer:find("^::ffff:127%.")) then
    return 403
  end
end
if self_authenticating then
  return 0
end

-- The parameters of a Digest answer: name=value or name="value", separated
-- by commas.
local function digest_params(text)
  local params = {}
  local at = 1
  while true do
    local _, stop, name = text:find("^[%s,]*([%w%-]+)%s*=%s*", at)
    if not name then
      break
    end
    at = stop + 1
    local value
    if text:sub(at, at) == '"' then
      local close = text:find('"', at + 1, true)
      if not close then
        break
      end
      value = text:sub(at + 1, close - 1)
      at = close + 1
    else
      local first, last = text:find("^[^,%s]*", at)
      value = text:sub(first, last)
      at = last + 1
    end
    params[name:lower()] = value
  end
  return params
end

-- The collected request body. After a restart for a body still arriving,
-- lighttpd 1.4.69 hands back the request's header block in front of it: the
-- body is the last Content-Length bytes.
local function request_body()
  local body = r.req_body.get or ""
  local length = tonumber(r.req_header["Content-Length"] or "")
  if length and #body > length then
    body = body:sub(-length)
  end
  return body
end

local function login()
  local auth = require("gatrolauth")
  local authorization = r.req_header["Authorization"]
  if authorization then
    local scheme, rest = authorization:match("^%s*(%a+)%s+(.+)$")
    scheme = scheme and scheme:lower()
    if scheme == "basic" then
      local decoded = lighty.c.b64dec(rest) or ""
      local user, password = decoded:match("^([^:]*):(.*)$")
      return auth.basic(user, password)
    elseif scheme == "digest" then
      local p = digest_params(rest)
      local body
      if p.qop == "auth-int" then
        if not r.req_body.collect then
          return nil, true
        end
        body = request_body()
      end
      return auth.digest(p.username, p.nonce, r.req_attr["request.method"],
                         r.req_attr["request.uri"], p.qop, p.cnonce, p.nc, p.response,
                         (p.algorithm or ""):lower() == "md5-sess", body)
    end
    return nil
  end
  -- A WS-Security header can only be in a SOAP body.
  if r.req_attr["request.method"] ~= "POST" then
    return nil
  end
  if not r.req_body.collect then
    return nil, true
  end
  local body = request_body()
  if not body:find("Security", 1, true) then
    return nil
  end
  return auth.wsse(body)
end

-- The status that ends a request to a protected path here, or nil when it
-- goes on. Fails closed.
local function guard(token)
  local loaded, auth = pcall(require, "gatrolauth")
  if loaded and not auth.is_protected(path) then
    return nil
  end
  if token then
    if loaded and auth.authorize(token, path) then
      return nil
    end
    return 403
  end
  -- The web service's challenge: Digest with a fresh nonce where the
  -- service allows it, else Basic.
  local challenge = 'Basic realm="Frelan"'
  if loaded and auth.allow_http_digest() then
    local nonce = auth.get_nonce()
    if nonce then
      challenge = 'Digest realm="Frelan", nonce="' .. nonce .. '", qop="auth,auth-int"'
    end
  end
  r.resp_header["WWW-Authenticate"] = challenge
  return 401
end

local ok, token, waiting = pcall(login)
if ok and waiting then
  -- The body is not all here yet: mod_magnet runs the step again once it is.
  return lighty.RESTART_REQUEST
end
if not ok then
  token = nil
end
if not below("/onvif/") then
  local checked, status = pcall(guard, token)
  if not checked then
    status = token and 403 or 401
  end
  if status then
    return status
  end
end
if token then
  r.req_header["GATROL_TOKEN"] = token
end
return 0
