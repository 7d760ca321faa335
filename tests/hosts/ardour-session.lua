-- Quirlo in Ardour, driven by Ardour's headless Lua session tool (ardour7-lua, "None (Dummy)"
-- audio back-end). ardour-session.sh runs one phase per process, chosen by QUIRLO_PHASE:
--   create     a session with Quirlo as LV2 on one track and as VST3 on another: what Ardour
--              reports of the plug-in, "musik" set, "pegel" automated, 10 s rolled, saved
--   reopen     the saved session loaded again: plug-ins, values and automation, saved again
--   instances  a session with QUIRLO_INSTANCES instances of the plug-in (LV2), saved
--   load       that session loaded: load time and peak memory printed as figures
-- Every line starting "FAIL" is a failed check; ardour-session.sh fails the test on any.
local dir, name = os.getenv ("QUIRLO_SESSION_DIR"), os.getenv ("QUIRLO_SESSION_NAME")
local phase = os.getenv ("QUIRLO_PHASE")
local musikValue = 0.25
local lv2Uri = "https://velmora.example.com/plugins/quirlo"
local failures = 0

local function check (ok, what)
	if not ok then
		failures = failures + 1
		print ("FAIL " .. what)
	end
end

local function near (a, b) return math.abs (a - b) < 1e-3 end

local function wallSeconds ()
	local file = io.open ("/proc/uptime")
	local seconds = file:read ("n")
	file:close ()
	return seconds
end

local function peakMemoryKiB ()
	for line in io.lines ("/proc/self/status") do
		local kib = line:match ("^VmHWM:%s+(%d+)")
		if kib then return tonumber (kib) end
	end
end

-- The plug-in as Ardour's scan found it, one entry per format.
local function findQuirlo ()
	local found = {}
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.name == "Quirlo" then
			found[#found + 1] = info
		end
	end
	return found
end

-- The plug-in's three levels as Ardour's controls: LV2 offers them as properties (patch
-- messages), VST3 as parameters.
local function levelControls (processor)
	local controls = {}
	local automatable = processor:to_insert ():to_automatable ()
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		local lower = control:name ():lower ()
		for _, id in ipairs ({ "musik", "geraeusche", "pegel" }) do
			if lower == id or lower:match (":" .. id .. "$") then
				controls[id] = control
			end
		end
	end
	return controls
end

local function addQuirloTrack (info, trackName)
	local tracks = Session:new_audio_track (1, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order,
	                                        ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	local processor = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, info.type, "")
	check (not processor:isnil (), trackName .. ": the plug-in could not be created")
	if processor:isnil () then return nil end
	check (track:add_processor_by_index (processor, 0, nil, true) == 0, trackName .. ": the plug-in could not be added")
	return processor
end

local function quirloOn (route)
	for i = 0, 8 do
		local processor = route:nth_plugin (i)
		if processor:isnil () then break end
		if processor:name () == "Quirlo" then return processor end
	end
	return nil
end

local function rollFor (seconds)
	local rate = Session:nominal_sample_rate ()
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	-- Generous limits: the dummy back-end runs in real time on a machine that may be busy.
	local deadline = wallSeconds () + seconds * 4 + 20
	while Session:transport_sample () < seconds * rate and wallSeconds () < deadline do
		ARDOUR.LuaAPI.usleep (50000)
	end
	check (Session:transport_sample () >= seconds * rate, "the transport did not roll " .. seconds .. " s")
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	while Session:transport_rolling () and wallSeconds () < deadline do
		ARDOUR.LuaAPI.usleep (50000)
	end
end

local function save ()
	check (Session:save_state ("", false, false, false, false, false) == 0, "the session could not be saved")
end

local phases = {}

function phases.create ()
	check (create_session (dir, name, 48000) ~= nil, "no session")
	local found = findQuirlo ()
	local byType = {}
	for _, info in ipairs (found) do
		byType[info.type] = info
		-- What a track needs to know: a sound source, no audio input, one stereo output.
		check (info.n_inputs:n_audio () == 0, info.unique_id .. ": audio inputs " .. info.n_inputs:n_audio ())
		check (info.n_outputs:n_audio () == 2, info.unique_id .. ": audio outputs " .. info.n_outputs:n_audio ())
		check (info.creator == "Velmora Soft", info.unique_id .. ": maker " .. info.creator)
	end
	check (#found == 2, "Ardour found " .. #found .. " Quirlo plug-ins, not one LV2 and one VST3")
	check (byType[ARDOUR.PluginType.LV2] ~= nil and byType[ARDOUR.PluginType.LV2].unique_id == lv2Uri, "no LV2 Quirlo")
	check (byType[ARDOUR.PluginType.VST3] ~= nil, "no VST3 Quirlo")
	if byType[ARDOUR.PluginType.LV2] == nil or byType[ARDOUR.PluginType.VST3] == nil then return end

	local rate = Session:nominal_sample_rate ()
	-- LV2 carries real values, VST3 the normalised range with the plug-in's own text.
	local expected = {
		LV2 = { musik = { 0, 1, 1 }, geraeusche = { 0, 1, 1 }, pegel = { -48, 6, 0 } },
		VST3 = { musik = { 0, 1, 1 }, geraeusche = { 0, 1, 1 }, pegel = { 0, 1, 48 / 54 } },
	}
	for formatKey, info in pairs ({ LV2 = byType[ARDOUR.PluginType.LV2], VST3 = byType[ARDOUR.PluginType.VST3] }) do
		local processor = addQuirloTrack (info, "Quirlo " .. formatKey)
		if processor == nil then return end
		local insert = processor:to_insert ()
		check (insert:natural_input_streams ():n_audio () == 0, formatKey .. ": the insert has audio inputs")
		check (insert:natural_output_streams ():n_audio () == 2, formatKey .. ": the insert is not stereo")

		local controls = levelControls (processor)
		for id, range in pairs (expected[formatKey]) do
			local control = controls[id]
			check (control ~= nil, formatKey .. ": no control " .. id)
			if control ~= nil then
				print (string.format ("%s %s: %s, %g .. %g, default %g", formatKey, id, control:name (),
				                      control:lower (), control:upper (), control:normal ()))
				check (near (control:lower (), range[1]) and near (control:upper (), range[2])
				       and near (control:normal (), range[3]), formatKey .. ": range of " .. id)
				-- A fresh plug-in at its defaults; Ardour 7.3 starts an LV2 property's control
				-- empty (see phases.reopen), so only VST3's can show them.
				check (formatKey ~= "VST3" or near (control:get_value (), range[3]),
				       formatKey .. ": " .. id .. " starts at " .. control:get_value ())
			end
		end
		if controls.musik == nil or controls.pegel == nil then return end

		controls.musik:set_value (musikValue, PBD.GroupControlDisposition.NoGroup)
		-- "pegel" from its lowest to its highest value and back to its default over 8 s.
		local points = controls.pegel:alist ()
		points:add (Temporal.timepos_t (0), controls.pegel:lower (), false, true)
		points:add (Temporal.timepos_t (4 * rate), controls.pegel:upper (), false, true)
		points:add (Temporal.timepos_t (8 * rate), controls.pegel:normal (), false, true)
		controls.pegel:set_automation_state (ARDOUR.AutoState.Play)
	end

	rollFor (10)
	save ()
end

function phases.reopen ()
	check (load_session (dir, name) ~= nil, "the saved session did not load")
	local seen = 0
	for route in Session:get_routes ():iter () do
		local formatKey = route:name ():match ("^Quirlo (%w+)$")
		if formatKey ~= nil then
			local processor = quirloOn (route)
			check (processor ~= nil, route:name () .. ": the plug-in is gone")
			if processor ~= nil then
				seen = seen + 1
				local controls = levelControls (processor)
				check (controls.pegel ~= nil and controls.pegel:automation_state () == ARDOUR.AutoState.Play,
				       route:name () .. ": pegel no longer plays its automation")
				check (controls.pegel ~= nil and controls.pegel:alist ():events ():size () == 3,
				       route:name () .. ": pegel's automation lost points")
				-- Ardour 7.3 has no view of an LV2 property's value to restore: it drops the value
				-- from the session file, starts the control empty (it reads 0 whatever the
				-- default), and reads what the plug-in announces on its output port only while a
				-- window of the plug-in is open, and even then not into the control. So for LV2 the
				-- values are checked in the plug-in's own state (ardour-session.sh) and in our own
				-- host, which follows the plug-in's announcements (quirlo_plugin_host).
				local settled = { musik = musikValue, geraeusche = 1 }
				for id, value in pairs (settled) do
					local control = controls[id]
					if formatKey == "VST3" then
						check (control ~= nil and near (control:get_value (), value),
						       route:name () .. ": " .. id .. " is " .. (control and control:get_value () or "gone")
						       .. ", not " .. value)
					elseif control ~= nil then
						print (string.format ("LV2 %s after reopening: Ardour shows %g, the plug-in has %g", id,
						                      control:get_value (), value))
					end
				end
			end
		end
	end
	check (seen == 2, "the reopened session has " .. seen .. " Quirlo tracks")
	-- Saved again, so that the plug-ins write the state they were given.
	save ()
end

function phases.instances ()
	check (create_session (dir, name, 48000) ~= nil, "no session")
	local count = tonumber (os.getenv ("QUIRLO_INSTANCES") or "8")
	for i = 1, count do
		local processor = ARDOUR.LuaAPI.new_plugin (Session, lv2Uri, ARDOUR.PluginType.LV2, "")
		local tracks = Session:new_audio_track (1, 2, nil, 1, "Quirlo " .. i, ARDOUR.PresentationInfo.max_order,
		                                        ARDOUR.TrackMode.Normal, true)
		check (not processor:isnil () and tracks:front ():add_processor_by_index (processor, 0, nil, true) == 0,
		       "instance " .. i .. " could not be added")
	end
	save ()
end

function phases.load ()
	local before = wallSeconds ()
	local loaded = load_session (dir, name)
	local seconds = wallSeconds () - before
	check (loaded ~= nil, "the session did not load")
	local count = 0
	for route in Session:get_routes ():iter () do
		if quirloOn (route) ~= nil then count = count + 1 end
	end
	print (string.format ("FIGURE instances=%d load_seconds=%.2f peak_rss_mib=%.1f", count, seconds,
	                      peakMemoryKiB () / 1024))
end

phases[phase] ()
close_session ()
print (failures == 0 and "PHASE " .. phase .. " OK" or "PHASE " .. phase .. " FAILED")
