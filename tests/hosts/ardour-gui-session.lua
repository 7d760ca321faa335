-- The session that tests/hosts/desktop-hosts.sh opens in Ardour's GUI: Quirlo as VST3 on the
-- track "Quirlo VST3" and as LV2 on "Quirlo LV2", in this order. Run by ardour7-lua with
-- QUIRLO_SESSION_DIR and QUIRLO_SESSION_NAME; prints "SESSION OK" once it is saved.
local dir, name = os.getenv ("QUIRLO_SESSION_DIR"), os.getenv ("QUIRLO_SESSION_NAME")
assert (create_session (dir, name, 48000) ~= nil, "no session")

local byType = {}
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
	if info.name == "Quirlo" then byType[info.type] = info end
end

for _, format in ipairs ({ { "VST3", ARDOUR.PluginType.VST3 }, { "LV2", ARDOUR.PluginType.LV2 } }) do
	local info = byType[format[2]]
	assert (info ~= nil, "Ardour did not find Quirlo as " .. format[1])
	local track = Session:new_audio_track (1, 2, nil, 1, "Quirlo " .. format[1], ARDOUR.PresentationInfo.max_order,
	                                       ARDOUR.TrackMode.Normal, true):front ()
	local processor = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, info.type, "")
	assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "Quirlo could not be added as " .. format[1])
end

assert (Session:save_state ("", false, false, false, false, false) == 0, "the session could not be saved")
print ("SESSION OK")
close_session ()
