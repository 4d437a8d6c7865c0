-- Run by ardour7-lua or ardour8-lua (Ardour's headless Lua interpreter) from test_ardour_session.py.
--
-- Makes a session on Ardour's dummy audio backend, whose inputs play a sine, puts our VST3 and
-- our LV2 plug-in one after the other on a stereo track that monitors its input, rolls the
-- transport, and checks that the track's output is its input, that the VST3's "Mute" control
-- silences it, and that the session brings both plug-ins back when it is loaded again.
--
-- Arguments: SESSION_FOLDER VST3_UID LV2_URI VST3_BUNDLE
-- The last line printed is the verdict, "ostrel: PASS", or "ostrel: FAIL: ..." before an error()
-- that stops the script; the caller reads it rather than trust the interpreter's exit status.

local folder, vst3_uid, lv2_uri, vst3_bundle = arg[1], arg[2], arg[3], arg[4]

local function say (...)
	print ("ostrel: " .. string.format (...))
end

local function check (condition, ...)
	if not condition then
		say ("FAIL: " .. string.format (...))
		error ("check failed")
	end
end

-- Bounded waits only: the shell's timeout is the last resort, not the plan.
local function wait_until (seconds, condition)
	for _ = 1, seconds * 20 do
		if condition () then return true end
		ARDOUR.LuaAPI.usleep (50000)
	end
	return condition ()
end

local plugins = {
	{ kind = ARDOUR.PluginType.VST3, id = vst3_uid, name = "VST3" },
	{ kind = ARDOUR.PluginType.LV2, id = lv2_uri, name = "LV2" },
}

local function find_info (plugin)
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.type == plugin.kind and info.unique_id == plugin.id then return info end
	end
end

-- The index of a plug-in's control by its label, as Ardour numbers them.
local function parameter_index (processor, label)
	local plugin = processor:to_insert ():plugin (0)
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_label (i) == label then return i end
	end
end

--==============================================================================
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
check (backend and not backend:isnil (), "Ardour has no dummy backend")
backend:set_device_name ("Sine Wave")
check (AudioEngine:start (false) == 0, "the dummy backend did not start")
check (create_session (folder, "ostrel", 48000), "cannot create a session in %s", folder)

for _, plugin in ipairs (plugins) do
	local info = find_info (plugin)
	check (info, "Ardour does not list the %s plug-in %s", plugin.name, plugin.id)
	check (info.name == "Ostrel Tuner" and info.creator == "Tarvik", "the %s plug-in is '%s' by '%s'",
	       plugin.name, info.name, info.creator)

	-- An installed copy with the same identity could stand in for the built one.
	if plugin.kind == ARDOUR.PluginType.VST3 then
		check (string.sub (info.path, 1, #vst3_bundle + 1) == vst3_bundle .. "/",
		       "Ardour found the VST3 plug-in at %s, not inside %s", info.path, vst3_bundle)
	end
end

local track = Session:new_audio_track (2, 2, nil, 1, "Tuner", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true, false):front ()
check (not track:isnil (), "cannot add a track")
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

for position, plugin in ipairs (plugins) do
	local processor = ARDOUR.LuaAPI.new_plugin (Session, plugin.id, plugin.kind, "")
	check (not processor:isnil (), "Ardour cannot make an instance of the %s plug-in", plugin.name)
	check (track:add_processor_by_index (processor, position - 1, nil, true) == 0,
	       "Ardour cannot put the %s plug-in on the track", plugin.name)
end

for position, plugin in ipairs (plugins) do
	local processor = track:nth_plugin (position - 1)
	check (not processor:isnil () and processor:to_insert ():type () == plugin.kind,
	       "slot %d of the track does not hold the %s plug-in", position - 1, plugin.name)
	check (processor:active (), "the %s plug-in is not active", plugin.name)
	say ("the %s plug-in is on the track: %s", plugin.name, processor:name ())
end

local vst3 = track:nth_plugin (0)
local reference, mute = parameter_index (vst3, "Reference A"), parameter_index (vst3, "Mute")
check (reference and mute, "the VST3 plug-in shows no 'Reference A' or 'Mute' control")
check (math.abs (ARDOUR.LuaAPI.get_processor_param (vst3, reference) - 0.5) < 1e-4,
       "Reference A does not start at 440 Hz (0.5)")

--==============================================================================
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
check (wait_until (10, function () return Session:transport_sample () > 48000 end),
       "the transport did not roll a second in 10 s (at sample %d)", Session:transport_sample ())
say ("the transport is rolling, at sample %d", Session:transport_sample ())

-- The highest peak on both channels over half a second, measured fresh after any change.
local function peaks (meter_point)
	track:set_meter_point (meter_point, false)
	ARDOUR.LuaAPI.usleep (300000)
	track:peak_meter ():reset_max ()
	ARDOUR.LuaAPI.usleep (500000)
	local meter = track:peak_meter ()
	return meter:meter_level (0, ARDOUR.MeterType.MeterMaxPeak), meter:meter_level (1, ARDOUR.MeterType.MeterMaxPeak)
end

local in_left, in_right = peaks (ARDOUR.MeterPoint.MeterInput)
check (in_left > -40 and in_right > -40, "the track hears no signal: its input peaks at %.2f, %.2f dBFS",
       in_left, in_right)

-- The fader sits at 0 dB, so after both plug-ins the output must peak where the input does.
local expectations = {
	{ name = "with both plug-ins passing audio", mute = 0, silent = false },
	{ name = "with the VST3 plug-in's Mute on", mute = 1, silent = true },
	{ name = "with the VST3 plug-in's Mute off again", mute = 0, silent = false },
}

for _, expected in ipairs (expectations) do
	check (ARDOUR.LuaAPI.set_processor_param (vst3, mute, expected.mute), "cannot set Mute")
	local left, right = peaks (ARDOUR.MeterPoint.MeterPostFader)
	say ("%s, the output peaks at %.2f, %.2f dBFS (input %.2f, %.2f)", expected.name, left, right, in_left, in_right)

	if expected.silent then
		check (left < -200 and right < -200, "the output is not silent %s", expected.name)
	else
		check (math.abs (left - in_left) < 0.01 and math.abs (right - in_right) < 0.01,
		       "the output is not the input %s", expected.name)
	end
end

--==============================================================================
-- A changed setting must come back with the session.
check (ARDOUR.LuaAPI.set_processor_param (vst3, reference, 0.1), "cannot set Reference A")
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
check (wait_until (10, function () return not Session:transport_rolling () end), "the transport did not stop")
check (Session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
close_session ()

check (load_session (folder, "ostrel"), "cannot load the saved session")
track = Session:route_by_name ("Tuner")
check (not track:isnil (), "the reloaded session has no track 'Tuner'")

for position, plugin in ipairs (plugins) do
	local processor = track:nth_plugin (position - 1)
	check (not processor:isnil () and processor:to_insert ():type () == plugin.kind,
	       "the reloaded track lost the %s plug-in", plugin.name)
	check (processor:active (), "the reloaded %s plug-in is not active", plugin.name)
end

vst3 = track:nth_plugin (0)
local restored = ARDOUR.LuaAPI.get_processor_param (vst3, parameter_index (vst3, "Reference A"))
check (math.abs (restored - 0.1) < 1e-4, "Reference A came back as %.4f, not 0.1 (432 Hz)", restored)
say ("the reloaded session has both plug-ins, and Reference A at 432 Hz")

close_session ()
say ("PASS")
