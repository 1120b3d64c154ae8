"""The description object a script hands to CreateBreakpointEx, CreateMultipleBreakpoints and
UpdateBreakpoint: every setting of one breakpoint, a code breakpoint of the automatic mechanism
unless the test says otherwise."""


class Description:
    """Every setting of one breakpoint, as a script hands it to CreateBreakpointEx and
    UpdateBreakpoint."""

    def __init__(self, location, **settings):
        self.type = 1
        self.mechanism = 0
        self.location = location
        self.enabled = True
        self.create_idx = -1
        self.asid = self.tc = self.guest = self.vpe = -1
        self.access_type = 3
        self.access_size = 4
        self.expression_type = 0
        self.data_expression = ""
        self.include_data_condition = False
        self.data_mask = 0
        self.range_type = 0
        self.location_mask = 0
        self.range_end_address = 0
        self.condition_expression = ""
        self.trigger = 1
        self.count = 0
        self.breakpoint_condition = 0
        self.halt_execution = True
        self.trigger_action = 0
        self.trigger_type = 0
        self.message_box = False
        self.run_script = False
        self.script_file = ""
        self.script_arguments = ""
        self.prompt_for_script_arguments = False
        self.log_expression = ""
        self.log = 0
        self.single_shot = 0
        self.tuple_id = ""
        self.complex_type = -1
        self.in_overlayed_area = False
        self.overlay = -1
        for name, value in settings.items():
            setattr(self, name, value)
