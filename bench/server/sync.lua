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

-- A device waits for its answer before it syncs again, as the game does; PLONKAROO_BENCH_OVERLAP=1 lets the
-- next free connection take any device, so a device's syncs overlap and the server merges them again.
local overlap = os.getenv("PLONKAROO_BENCH_OVERLAP") == "1"

local ids, counts, busy, sent, next_device = {}, {}, {}, 0, 0

local function quote(s)
  return '"' .. s:gsub('\\', '\\\\'):gsub('"', '\\"') .. '"'
end

request = function()
  if kind == "healthz" then return wrk.format("GET", "/healthz", { ["x-api-key"] = key }) end
  sent = sent + 1
  local id, count = "", 0
  if #ids >= devices then
    -- The next device without a sync in flight (any, if an answer went missing and every one looks busy).
    for _ = 1, #ids do
      next_device = next_device % #ids + 1
      if overlap or not busy[ids[next_device]] then break end
    end
    id = ids[next_device]
    count = counts[id]
    busy[id] = true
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
  if id then busy[id] = nil end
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
