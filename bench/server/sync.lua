-- wrk script: every connection plays a guest device that synchronises its whole dataset, as the game does.
-- The first requests of a thread create the guests; later ones send each device's last sync count, jewels
-- that move up and down, and stage tables that alternate so the server merges them level by level.
-- With PLONKAROO_BENCH_KIND=small a device sends its jewels only (one record); with healthz every request is
-- the health check.
local records = dofile(os.getenv("PLONKAROO_BENCH_RECORDS"))
local key = os.getenv("PLONKAROO_API_KEY")
local devices = tonumber(os.getenv("PLONKAROO_BENCH_DEVICES") or "16")
local kind = os.getenv("PLONKAROO_BENCH_KIND")
local small = kind == "small"

local ids, counts, sent, next_device = {}, {}, 0, 0

local function quote(s)
  return '"' .. s:gsub('\\', '\\\\'):gsub('"', '\\"') .. '"'
end

request = function()
  if kind == "healthz" then return wrk.format("GET", "/healthz", { ["x-api-key"] = key }) end
  sent = sent + 1
  local id, count = "", 0
  if #ids >= devices then
    next_device = next_device % #ids + 1
    id = ids[next_device]
    count = counts[id]
  end
  local patches = small and ('"keyJewels":"' .. (40 + sent % 13) .. '"') or table.concat({
    '"keyJewels":"' .. (40 + sent % 13) .. '"',
    '"keyItems":' .. quote('{"item_spoon":2,"item_cane":1,"item_pudding":3,"item_plus1":2}'),
    '"keyCleardStage":"140"',
    '"keyStages":' .. quote(sent % 2 == 0 and records.stagesA or records.stagesB),
    '"keyPlatform":"LinuxPlayer"',
    '"keyFbid":"Guest"',
    '"keyAchievement":' .. quote(records.achievement),
    '"keyLimitScore":"25"',
    '"keyHourlyBonusTime":"-8584408318838775808"',
    '"keyNextLifeAds":"-8584408318838775808"',
  }, ",")
  local body = '{"IdentityId":"' .. id .. '","IdentityPoolId":"local:plonkaroo-bench","Dataset":{"DatasetSyncCount":'
    .. count .. ',"Name":"UserInfo","RecordPatches":{' .. patches .. '}}}'
  return wrk.format("POST", "/puzzle/cognito", { ["Content-Type"] = "application/json", ["x-api-key"] = key }, body)
end

response = function(status, headers, body)
  if status ~= 200 then return end
  local id = body:match('"IdentityId":"([^"]+)"')
  local count = tonumber(body:match('"DatasetSyncCount":(%d+)'))
  if id and count then
    if counts[id] == nil and #ids < devices then ids[#ids + 1] = id end
    if counts[id] == nil or count > counts[id] then counts[id] = count end
  end
end

done = function(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local bad = summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout
  io.write(string.format("RESULT %.0f %.2f %.2f %d %d\n",
    summary.requests / seconds, latency:percentile(50) / 1000, latency:percentile(99) / 1000, summary.requests, bad))
end
