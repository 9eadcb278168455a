// Every function and callback type name that the device classes publish.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "vcp2/trans/vcp2trans_a_d_converter_0016.h"
#include "vcp2/trans/vcp2trans_a_d_converter_0029.h"
#include "vcp2/trans/vcp2trans_alarm_0004.h"
#include "vcp2/trans/vcp2trans_alarm_0017.h"
#include "vcp2/trans/vcp2trans_alarm_diagnostic_0018.h"
#include "vcp2/trans/vcp2trans_angular_actuator_000e.h"
#include "vcp2/trans/vcp2trans_bulk_dump_000c.h"
#include "vcp2/trans/vcp2trans_button_0002.h"
#include "vcp2/trans/vcp2trans_calibration_0015.h"
#include "vcp2/trans/vcp2trans_eeprom_0003.h"
#include "vcp2/trans/vcp2trans_eeprom_partition_table_0013.h"
#include "vcp2/trans/vcp2trans_eeprom_raw_0012.h"
#include "vcp2/trans/vcp2trans_fan_000b.h"
#include "vcp2/trans/vcp2trans_heater_000a.h"
#include "vcp2/trans/vcp2trans_ir_illuminator_0008.h"
#include "vcp2/trans/vcp2trans_led_0001.h"
#include "vcp2/trans/vcp2trans_light_sensor_0007.h"
#include "vcp2/trans/vcp2trans_linear_actuator_000d.h"
#include "vcp2/trans/vcp2trans_linear_actuator_0028.h"
#include "vcp2/trans/vcp2trans_power_monitor_000f.h"
#include "vcp2/trans/vcp2trans_power_monitor_002e.h"
#include "vcp2/trans/vcp2trans_power_policy_0014.h"
#include "vcp2/trans/vcp2trans_power_policy_002c.h"
#include "vcp2/trans/vcp2trans_power_pwm_0025.h"
#include "vcp2/trans/vcp2trans_relay_0005.h"
#include "vcp2/trans/vcp2trans_relay_0019.h"
#include "vcp2/trans/vcp2trans_speed_pwm_0026.h"
#include "vcp2/trans/vcp2trans_switch_0027.h"
#include "vcp2/trans/vcp2trans_temperature_control_0032.h"
#include "vcp2/trans/vcp2trans_temperature_sensor_0009.h"

namespace {

// Each callback type is a function pointer type.
#define VCP2_CALLBACK_TYPES(X)                                                  \
  X(vcp2trans_a_d_converter_0016_get_channels_callback)                         \
  X(vcp2trans_a_d_converter_0016_get_value_callback)                            \
  X(vcp2trans_a_d_converter_0016_get_voltage_callback)                          \
  X(vcp2trans_a_d_converter_0029_get_raw_callback)                              \
  X(vcp2trans_a_d_converter_0029_get_voltage_callback)                          \
  X(vcp2trans_alarm_0004_get_comparator_values_callback)                        \
  X(vcp2trans_alarm_0004_get_configuration_callback)                            \
  X(vcp2trans_alarm_0004_get_debounce_ms_callback)                              \
  X(vcp2trans_alarm_0004_get_dwell_ds_callback)                                 \
  X(vcp2trans_alarm_0004_get_state_callback)                                    \
  X(vcp2trans_alarm_0004_set_configuration_callback)                            \
  X(vcp2trans_alarm_0004_set_debounce_ms_callback)                              \
  X(vcp2trans_alarm_0004_set_dwell_ds_callback)                                 \
  X(vcp2trans_alarm_0004_state_change_callback)                                 \
  X(vcp2trans_alarm_0017_get_configuration_callback)                            \
  X(vcp2trans_alarm_0017_get_state_callback)                                    \
  X(vcp2trans_alarm_0017_set_configuration_callback)                            \
  X(vcp2trans_alarm_0017_state_change_callback)                                 \
  X(vcp2trans_alarm_diagnostic_0018_get_comparator_values_callback)             \
  X(vcp2trans_bulk_dump_000c_delete_all_files_callback)                         \
  X(vcp2trans_bulk_dump_000c_delete_file_callback)                              \
  X(vcp2trans_bulk_dump_000c_get_averaged_bayer_frame_callback)                 \
  X(vcp2trans_bulk_dump_000c_get_frame_callback)                                \
  X(vcp2trans_bulk_dump_000c_http_enable_callback)                              \
  X(vcp2trans_bulk_dump_000c_http_port_callback)                                \
  X(vcp2trans_button_0002_get_initial_state_callback)                           \
  X(vcp2trans_button_0002_get_state_callback)                                   \
  X(vcp2trans_button_0002_state_change_callback)                                \
  X(vcp2trans_calibration_0015_run_color_calibration_callback)                  \
  X(vcp2trans_calibration_0015_run_effective_focal_length_calibration_callback) \
  X(vcp2trans_calibration_0015_run_focus_range_home_measurement_callback)       \
  X(vcp2trans_calibration_0015_run_z_calibration_callback)                      \
  X(vcp2trans_calibration_0015_run_zoom_range_home_measurement_callback)        \
  X(vcp2trans_eeprom_partition_table_0013_append_tag_callback)                  \
  X(vcp2trans_eeprom_partition_table_0013_format_eeprom_callback)               \
  X(vcp2trans_eeprom_partition_table_0013_format_partition_callback)            \
  X(vcp2trans_eeprom_partition_table_0013_get_partition_info_callback)          \
  X(vcp2trans_eeprom_partition_table_0013_get_tag_info_callback)                \
  X(vcp2trans_eeprom_partition_table_0013_get_tag_info_num_callback)            \
  X(vcp2trans_eeprom_partition_table_0013_lock_callback)                        \
  X(vcp2trans_eeprom_partition_table_0013_lock_time_out_callback)               \
  X(vcp2trans_eeprom_partition_table_0013_read_callback)                        \
  X(vcp2trans_eeprom_partition_table_0013_read_tag_callback)                    \
  X(vcp2trans_eeprom_partition_table_0013_unlock_callback)                      \
  X(vcp2trans_eeprom_partition_table_0013_write_callback)                       \
  X(vcp2trans_eeprom_partition_table_0013_write_tag_callback)                   \
  X(vcp2trans_eeprom_raw_0012_read_callback)                                    \
  X(vcp2trans_eeprom_raw_0012_size_callback)                                    \
  X(vcp2trans_fan_000b_get_control_loop_enable_callback)                        \
  X(vcp2trans_fan_000b_get_feedback_callback)                                   \
  X(vcp2trans_fan_000b_get_pwm_callback)                                        \
  X(vcp2trans_fan_000b_get_speed_callback)                                      \
  X(vcp2trans_fan_000b_get_state_callback)                                      \
  X(vcp2trans_fan_000b_set_control_loop_enable_callback)                        \
  X(vcp2trans_fan_000b_set_pwm_callback)                                        \
  X(vcp2trans_fan_000b_set_speed_callback)                                      \
  X(vcp2trans_fan_000b_set_state_callback)                                      \
  X(vcp2trans_fan_000b_state_change_callback)                                   \
  X(vcp2trans_heater_000a_get_control_loop_enable_callback)                     \
  X(vcp2trans_heater_000a_get_power_callback)                                   \
  X(vcp2trans_heater_000a_get_pwm_callback)                                     \
  X(vcp2trans_heater_000a_get_state_callback)                                   \
  X(vcp2trans_heater_000a_set_control_loop_enable_callback)                     \
  X(vcp2trans_heater_000a_set_power_callback)                                   \
  X(vcp2trans_heater_000a_set_pwm_callback)                                     \
  X(vcp2trans_heater_000a_set_state_callback)                                   \
  X(vcp2trans_heater_000a_state_change_callback)                                \
  X(vcp2trans_ir_illuminator_0008_get_control_loop_enable_callback)             \
  X(vcp2trans_ir_illuminator_0008_get_power_callback)                           \
  X(vcp2trans_ir_illuminator_0008_get_pwm_callback)                             \
  X(vcp2trans_ir_illuminator_0008_get_state_callback)                           \
  X(vcp2trans_ir_illuminator_0008_set_control_loop_enable_callback)             \
  X(vcp2trans_ir_illuminator_0008_set_power_callback)                           \
  X(vcp2trans_ir_illuminator_0008_set_pwm_callback)                             \
  X(vcp2trans_ir_illuminator_0008_set_state_callback)                           \
  X(vcp2trans_ir_illuminator_0008_state_change_callback)                        \
  X(vcp2trans_led_0001_get_state_callback)                                      \
  X(vcp2trans_led_0001_set_state_callback)                                      \
  X(vcp2trans_light_sensor_0007_get_millilux_callback)                          \
  X(vcp2trans_linear_actuator_000d_get_home_position_callback)                  \
  X(vcp2trans_linear_actuator_000d_get_home_sense_callback)                     \
  X(vcp2trans_linear_actuator_000d_get_home_sensor_enable_callback)             \
  X(vcp2trans_linear_actuator_000d_get_id_callback)                             \
  X(vcp2trans_linear_actuator_000d_get_position_callback)                       \
  X(vcp2trans_linear_actuator_000d_get_speed_callback)                          \
  X(vcp2trans_linear_actuator_000d_move_home_callback)                          \
  X(vcp2trans_linear_actuator_000d_move_steps_callback)                         \
  X(vcp2trans_linear_actuator_000d_set_home_sensor_enable_callback)             \
  X(vcp2trans_linear_actuator_000d_set_position_callback)                       \
  X(vcp2trans_linear_actuator_000d_set_speed_callback)                          \
  X(vcp2trans_linear_actuator_0028_get_position_callback)                       \
  X(vcp2trans_linear_actuator_0028_get_speed_limits_callback)                   \
  X(vcp2trans_linear_actuator_0028_set_position_callback)                       \
  X(vcp2trans_power_monitor_000f_alert_callback)                                \
  X(vcp2trans_power_monitor_000f_get_current_callback)                          \
  X(vcp2trans_power_monitor_000f_get_power_callback)                            \
  X(vcp2trans_power_monitor_000f_get_voltages_callback)                         \
  X(vcp2trans_power_monitor_002e_alert_callback)                                \
  X(vcp2trans_power_monitor_002e_get_current_callback)                          \
  X(vcp2trans_power_monitor_002e_get_power_callback)                            \
  X(vcp2trans_power_monitor_002e_get_power_threshold_callback)                  \
  X(vcp2trans_power_monitor_002e_get_voltages_callback)                         \
  X(vcp2trans_power_policy_0014_get_max_peripheral_power_callback)              \
  X(vcp2trans_power_policy_0014_set_max_peripheral_power_callback)              \
  X(vcp2trans_power_policy_002c_get_max_peripheral_power_callback)              \
  X(vcp2trans_power_policy_002c_set_max_peripheral_power_callback)              \
  X(vcp2trans_power_pwm_0025_get_control_loop_parameters_callback)              \
  X(vcp2trans_power_pwm_0025_get_enable_callback)                               \
  X(vcp2trans_power_pwm_0025_get_power_callback)                                \
  X(vcp2trans_power_pwm_0025_set_auto_power_callback)                           \
  X(vcp2trans_power_pwm_0025_set_enable_callback)                               \
  X(vcp2trans_power_pwm_0025_set_manual_control_loop_parameters_callback)       \
  X(vcp2trans_power_pwm_0025_state_change_callback)                             \
  X(vcp2trans_relay_0005_get_configuration_callback)                            \
  X(vcp2trans_relay_0005_get_state_callback)                                    \
  X(vcp2trans_relay_0005_sequence_complete_callback)                            \
  X(vcp2trans_relay_0005_set_configuration_callback)                            \
  X(vcp2trans_relay_0005_set_state_callback)                                    \
  X(vcp2trans_relay_0005_trigger_callback)                                      \
  X(vcp2trans_relay_0019_get_state_callback)                                    \
  X(vcp2trans_relay_0019_set_state_callback)                                    \
  X(vcp2trans_relay_0019_trigger_callback)                                      \
  X(vcp2trans_relay_0019_trigger_sequence_complete_callback)                    \
  X(vcp2trans_speed_pwm_0026_get_control_loop_parameters_callback)              \
  X(vcp2trans_speed_pwm_0026_get_enable_callback)                               \
  X(vcp2trans_speed_pwm_0026_get_speed_callback)                                \
  X(vcp2trans_speed_pwm_0026_set_auto_speed_callback)                           \
  X(vcp2trans_speed_pwm_0026_set_enable_callback)                               \
  X(vcp2trans_speed_pwm_0026_set_manual_control_loop_parameters_callback)       \
  X(vcp2trans_speed_pwm_0026_state_change_callback)                             \
  X(vcp2trans_switch_0027_get_state_callback)                                   \
  X(vcp2trans_switch_0027_set_state_callback)                                   \
  X(vcp2trans_switch_0027_state_change_callback)                                \
  X(vcp2trans_temperature_control_0032_get_enable_callback)                     \
  X(vcp2trans_temperature_control_0032_set_enable_callback)                     \
  X(vcp2trans_temperature_sensor_0009_get_millidegree_celsius_callback)

#define VCP2_EXPECT_CALLBACK_TYPE(type) \
  static_assert(std::is_pointer_v<type> && std::is_function_v<std::remove_pointer_t<type>>, #type);
VCP2_CALLBACK_TYPES(VCP2_EXPECT_CALLBACK_TYPE)

const std::vector<std::string> kFunctions = {
    "_internal_alarm_0004_state_change_callback",
    "_internal_alarm_0004_state_change_unregister_callback",
    "_internal_alarm_0017_state_change_callback",
    "_internal_button_0002_state_change_callback",
    "_internal_button_0002_state_change_unregister_callback",
    "_internal_eeprom_partition_table_0013_lock_time_out_callback",
    "_internal_eeprom_partition_table_0013_lock_time_out_unregister_callback",
    "_internal_fan_000b_state_change_callback",
    "_internal_fan_000b_state_change_unregister_callback",
    "_internal_heater_000a_state_change_callback",
    "_internal_heater_000a_state_change_unregister_callback",
    "_internal_ir_illuminator_0008_state_change_callback",
    "_internal_ir_illuminator_0008_state_change_unregister_callback",
    "_internal_power_monitor_000f_alert_callback",
    "_internal_power_monitor_000f_alert_unregister_callback",
    "_internal_power_pwm_0025_state_change_callback",
    "_internal_power_pwm_0025_state_change_unregister_callback",
    "_internal_relay_0005_sequence_complete_callback",
    "_internal_relay_0019_trigger_sequence_complete_callback",
    "_internal_speed_pwm_0026_state_change_callback",
    "_internal_speed_pwm_0026_state_change_unregister_callback",
    "_internal_switch_0027_state_change_callback",
    "_internal_switch_0027_state_change_unregister_callback",
    "vcp2trans_a_d_converter_0016_get_channels",
    "vcp2trans_a_d_converter_0016_get_channels_async",
    "vcp2trans_a_d_converter_0016_get_value",
    "vcp2trans_a_d_converter_0016_get_value_async",
    "vcp2trans_a_d_converter_0016_get_voltage",
    "vcp2trans_a_d_converter_0016_get_voltage_async",
    "vcp2trans_a_d_converter_0016_register_default_callbacks",
    "vcp2trans_a_d_converter_0029_get_raw",
    "vcp2trans_a_d_converter_0029_get_raw_async",
    "vcp2trans_a_d_converter_0029_get_voltage",
    "vcp2trans_a_d_converter_0029_get_voltage_async",
    "vcp2trans_a_d_converter_0029_register_default_callbacks",
    "vcp2trans_alarm_0004_get_comparator_values",
    "vcp2trans_alarm_0004_get_comparator_values_async",
    "vcp2trans_alarm_0004_get_configuration",
    "vcp2trans_alarm_0004_get_configuration_async",
    "vcp2trans_alarm_0004_get_debounce_ms",
    "vcp2trans_alarm_0004_get_debounce_ms_async",
    "vcp2trans_alarm_0004_get_dwell_ds",
    "vcp2trans_alarm_0004_get_dwell_ds_async",
    "vcp2trans_alarm_0004_get_state",
    "vcp2trans_alarm_0004_get_state_async",
    "vcp2trans_alarm_0004_register_default_callbacks",
    "vcp2trans_alarm_0004_set_configuration",
    "vcp2trans_alarm_0004_set_configuration_async",
    "vcp2trans_alarm_0004_set_debounce_ms",
    "vcp2trans_alarm_0004_set_debounce_ms_async",
    "vcp2trans_alarm_0004_set_dwell_ds",
    "vcp2trans_alarm_0004_set_dwell_ds_async",
    "vcp2trans_alarm_0004_state_change_register_callback",
    "vcp2trans_alarm_0004_state_change_unregister_callback",
    "vcp2trans_alarm_0004_state_change_unregister_callback_with_context",
    "vcp2trans_alarm_0017_get_configuration",
    "vcp2trans_alarm_0017_get_configuration_async",
    "vcp2trans_alarm_0017_get_state",
    "vcp2trans_alarm_0017_get_state_async",
    "vcp2trans_alarm_0017_register_default_callbacks",
    "vcp2trans_alarm_0017_set_configuration",
    "vcp2trans_alarm_0017_set_configuration_async",
    "vcp2trans_alarm_0017_state_change_register_callback",
    "vcp2trans_alarm_0017_state_change_unregister_callback",
    "vcp2trans_alarm_0017_state_change_unregister_callback_with_context",
    "vcp2trans_alarm_diagnostic_0018_get_comparator_values",
    "vcp2trans_alarm_diagnostic_0018_get_comparator_values_async",
    "vcp2trans_alarm_diagnostic_0018_register_default_callbacks",
    "vcp2trans_angular_actuator_000e_register_default_callbacks",
    "vcp2trans_bulk_dump_000c_delete_all_files",
    "vcp2trans_bulk_dump_000c_delete_all_files_async",
    "vcp2trans_bulk_dump_000c_delete_file",
    "vcp2trans_bulk_dump_000c_delete_file_async",
    "vcp2trans_bulk_dump_000c_get_averaged_bayer_frame",
    "vcp2trans_bulk_dump_000c_get_averaged_bayer_frame_async",
    "vcp2trans_bulk_dump_000c_get_frame",
    "vcp2trans_bulk_dump_000c_get_frame_async",
    "vcp2trans_bulk_dump_000c_http_enable",
    "vcp2trans_bulk_dump_000c_http_enable_async",
    "vcp2trans_bulk_dump_000c_http_port",
    "vcp2trans_bulk_dump_000c_http_port_async",
    "vcp2trans_bulk_dump_000c_register_default_callbacks",
    "vcp2trans_button_0002_get_initial_state",
    "vcp2trans_button_0002_get_initial_state_async",
    "vcp2trans_button_0002_get_state",
    "vcp2trans_button_0002_get_state_async",
    "vcp2trans_button_0002_register_default_callbacks",
    "vcp2trans_button_0002_state_change_register_callback",
    "vcp2trans_button_0002_state_change_unregister_callback",
    "vcp2trans_button_0002_state_change_unregister_callback_with_context",
    "vcp2trans_calibration_0015_register_default_callbacks",
    "vcp2trans_calibration_0015_run_color_calibration",
    "vcp2trans_calibration_0015_run_color_calibration_async",
    "vcp2trans_calibration_0015_run_effective_focal_length_calibration",
    "vcp2trans_calibration_0015_run_effective_focal_length_calibration_async",
    "vcp2trans_calibration_0015_run_focus_range_home_measurement",
    "vcp2trans_calibration_0015_run_focus_range_home_measurement_async",
    "vcp2trans_calibration_0015_run_z_calibration",
    "vcp2trans_calibration_0015_run_z_calibration_async",
    "vcp2trans_calibration_0015_run_zoom_range_home_measurement",
    "vcp2trans_calibration_0015_run_zoom_range_home_measurement_async",
    "vcp2trans_eeprom_0003_register_default_callbacks",
    "vcp2trans_eeprom_partition_table_0013_append_tag",
    "vcp2trans_eeprom_partition_table_0013_append_tag_async",
    "vcp2trans_eeprom_partition_table_0013_format_eeprom",
    "vcp2trans_eeprom_partition_table_0013_format_eeprom_async",
    "vcp2trans_eeprom_partition_table_0013_format_partition",
    "vcp2trans_eeprom_partition_table_0013_format_partition_async",
    "vcp2trans_eeprom_partition_table_0013_get_partition_info",
    "vcp2trans_eeprom_partition_table_0013_get_partition_info_async",
    "vcp2trans_eeprom_partition_table_0013_get_tag_info",
    "vcp2trans_eeprom_partition_table_0013_get_tag_info_async",
    "vcp2trans_eeprom_partition_table_0013_get_tag_info_num",
    "vcp2trans_eeprom_partition_table_0013_get_tag_info_num_async",
    "vcp2trans_eeprom_partition_table_0013_lock",
    "vcp2trans_eeprom_partition_table_0013_lock_async",
    "vcp2trans_eeprom_partition_table_0013_lock_time_out_register_callback",
    "vcp2trans_eeprom_partition_table_0013_lock_time_out_unregister_callback",
    "vcp2trans_eeprom_partition_table_0013_lock_time_out_unregister_callback_with_context",
    "vcp2trans_eeprom_partition_table_0013_read",
    "vcp2trans_eeprom_partition_table_0013_read_async",
    "vcp2trans_eeprom_partition_table_0013_read_tag",
    "vcp2trans_eeprom_partition_table_0013_read_tag_async",
    "vcp2trans_eeprom_partition_table_0013_register_default_callbacks",
    "vcp2trans_eeprom_partition_table_0013_unlock",
    "vcp2trans_eeprom_partition_table_0013_unlock_async",
    "vcp2trans_eeprom_partition_table_0013_write",
    "vcp2trans_eeprom_partition_table_0013_write_async",
    "vcp2trans_eeprom_partition_table_0013_write_tag",
    "vcp2trans_eeprom_partition_table_0013_write_tag_async",
    "vcp2trans_eeprom_raw_0012_read",
    "vcp2trans_eeprom_raw_0012_read_async",
    "vcp2trans_eeprom_raw_0012_register_default_callbacks",
    "vcp2trans_eeprom_raw_0012_size",
    "vcp2trans_eeprom_raw_0012_size_async",
    "vcp2trans_fan_000b_get_control_loop_enable",
    "vcp2trans_fan_000b_get_control_loop_enable_async",
    "vcp2trans_fan_000b_get_feedback",
    "vcp2trans_fan_000b_get_feedback_async",
    "vcp2trans_fan_000b_get_pwm",
    "vcp2trans_fan_000b_get_pwm_async",
    "vcp2trans_fan_000b_get_speed",
    "vcp2trans_fan_000b_get_speed_async",
    "vcp2trans_fan_000b_get_state",
    "vcp2trans_fan_000b_get_state_async",
    "vcp2trans_fan_000b_register_default_callbacks",
    "vcp2trans_fan_000b_set_control_loop_enable",
    "vcp2trans_fan_000b_set_control_loop_enable_async",
    "vcp2trans_fan_000b_set_pwm",
    "vcp2trans_fan_000b_set_pwm_async",
    "vcp2trans_fan_000b_set_speed",
    "vcp2trans_fan_000b_set_speed_async",
    "vcp2trans_fan_000b_set_state",
    "vcp2trans_fan_000b_set_state_async",
    "vcp2trans_fan_000b_state_change_register_callback",
    "vcp2trans_fan_000b_state_change_unregister_callback",
    "vcp2trans_fan_000b_state_change_unregister_callback_with_context",
    "vcp2trans_find_peripheral",
    "vcp2trans_heater_000a_get_control_loop_enable",
    "vcp2trans_heater_000a_get_control_loop_enable_async",
    "vcp2trans_heater_000a_get_power",
    "vcp2trans_heater_000a_get_power_async",
    "vcp2trans_heater_000a_get_pwm",
    "vcp2trans_heater_000a_get_pwm_async",
    "vcp2trans_heater_000a_get_state",
    "vcp2trans_heater_000a_get_state_async",
    "vcp2trans_heater_000a_register_default_callbacks",
    "vcp2trans_heater_000a_set_control_loop_enable",
    "vcp2trans_heater_000a_set_control_loop_enable_async",
    "vcp2trans_heater_000a_set_power",
    "vcp2trans_heater_000a_set_power_async",
    "vcp2trans_heater_000a_set_pwm",
    "vcp2trans_heater_000a_set_pwm_async",
    "vcp2trans_heater_000a_set_state",
    "vcp2trans_heater_000a_set_state_async",
    "vcp2trans_heater_000a_state_change_register_callback",
    "vcp2trans_heater_000a_state_change_unregister_callback",
    "vcp2trans_heater_000a_state_change_unregister_callback_with_context",
    "vcp2trans_ir_illuminator_0008_get_control_loop_enable",
    "vcp2trans_ir_illuminator_0008_get_control_loop_enable_async",
    "vcp2trans_ir_illuminator_0008_get_power",
    "vcp2trans_ir_illuminator_0008_get_power_async",
    "vcp2trans_ir_illuminator_0008_get_pwm",
    "vcp2trans_ir_illuminator_0008_get_pwm_async",
    "vcp2trans_ir_illuminator_0008_get_state",
    "vcp2trans_ir_illuminator_0008_get_state_async",
    "vcp2trans_ir_illuminator_0008_register_default_callbacks",
    "vcp2trans_ir_illuminator_0008_set_control_loop_enable",
    "vcp2trans_ir_illuminator_0008_set_control_loop_enable_async",
    "vcp2trans_ir_illuminator_0008_set_power",
    "vcp2trans_ir_illuminator_0008_set_power_async",
    "vcp2trans_ir_illuminator_0008_set_pwm",
    "vcp2trans_ir_illuminator_0008_set_pwm_async",
    "vcp2trans_ir_illuminator_0008_set_state",
    "vcp2trans_ir_illuminator_0008_set_state_async",
    "vcp2trans_ir_illuminator_0008_state_change_register_callback",
    "vcp2trans_ir_illuminator_0008_state_change_unregister_callback",
    "vcp2trans_ir_illuminator_0008_state_change_unregister_callback_with_context",
    "vcp2trans_led_0001_get_state",
    "vcp2trans_led_0001_get_state_async",
    "vcp2trans_led_0001_register_default_callbacks",
    "vcp2trans_led_0001_set_state",
    "vcp2trans_led_0001_set_state_async",
    "vcp2trans_light_sensor_0007_get_millilux",
    "vcp2trans_light_sensor_0007_get_millilux_async",
    "vcp2trans_light_sensor_0007_register_default_callbacks",
    "vcp2trans_linear_actuator_000d_get_home_position",
    "vcp2trans_linear_actuator_000d_get_home_position_async",
    "vcp2trans_linear_actuator_000d_get_home_sense",
    "vcp2trans_linear_actuator_000d_get_home_sense_async",
    "vcp2trans_linear_actuator_000d_get_home_sensor_enable",
    "vcp2trans_linear_actuator_000d_get_home_sensor_enable_async",
    "vcp2trans_linear_actuator_000d_get_id",
    "vcp2trans_linear_actuator_000d_get_id_async",
    "vcp2trans_linear_actuator_000d_get_position",
    "vcp2trans_linear_actuator_000d_get_position_async",
    "vcp2trans_linear_actuator_000d_get_speed",
    "vcp2trans_linear_actuator_000d_get_speed_async",
    "vcp2trans_linear_actuator_000d_move_home",
    "vcp2trans_linear_actuator_000d_move_home_async",
    "vcp2trans_linear_actuator_000d_move_steps",
    "vcp2trans_linear_actuator_000d_move_steps_async",
    "vcp2trans_linear_actuator_000d_register_default_callbacks",
    "vcp2trans_linear_actuator_000d_set_home_sensor_enable",
    "vcp2trans_linear_actuator_000d_set_home_sensor_enable_async",
    "vcp2trans_linear_actuator_000d_set_position",
    "vcp2trans_linear_actuator_000d_set_position_async",
    "vcp2trans_linear_actuator_000d_set_speed",
    "vcp2trans_linear_actuator_000d_set_speed_async",
    "vcp2trans_linear_actuator_0028_get_position",
    "vcp2trans_linear_actuator_0028_get_position_async",
    "vcp2trans_linear_actuator_0028_get_speed_limits",
    "vcp2trans_linear_actuator_0028_get_speed_limits_async",
    "vcp2trans_linear_actuator_0028_register_default_callbacks",
    "vcp2trans_linear_actuator_0028_set_position",
    "vcp2trans_linear_actuator_0028_set_position_async",
    "vcp2trans_power_monitor_000f_alert_register_callback",
    "vcp2trans_power_monitor_000f_alert_unregister_callback",
    "vcp2trans_power_monitor_000f_alert_unregister_callback_with_context",
    "vcp2trans_power_monitor_000f_get_current",
    "vcp2trans_power_monitor_000f_get_current_async",
    "vcp2trans_power_monitor_000f_get_power",
    "vcp2trans_power_monitor_000f_get_power_async",
    "vcp2trans_power_monitor_000f_get_voltages",
    "vcp2trans_power_monitor_000f_get_voltages_async",
    "vcp2trans_power_monitor_000f_register_default_callbacks",
    "vcp2trans_power_monitor_002e_alert_register_callback",
    "vcp2trans_power_monitor_002e_alert_unregister_callback",
    "vcp2trans_power_monitor_002e_alert_unregister_callback_with_context",
    "vcp2trans_power_monitor_002e_get_current",
    "vcp2trans_power_monitor_002e_get_current_async",
    "vcp2trans_power_monitor_002e_get_power",
    "vcp2trans_power_monitor_002e_get_power_async",
    "vcp2trans_power_monitor_002e_get_power_threshold",
    "vcp2trans_power_monitor_002e_get_power_threshold_async",
    "vcp2trans_power_monitor_002e_get_voltages",
    "vcp2trans_power_monitor_002e_get_voltages_async",
    "vcp2trans_power_policy_0014_get_max_peripheral_power",
    "vcp2trans_power_policy_0014_get_max_peripheral_power_async",
    "vcp2trans_power_policy_0014_register_default_callbacks",
    "vcp2trans_power_policy_0014_set_max_peripheral_power",
    "vcp2trans_power_policy_0014_set_max_peripheral_power_async",
    "vcp2trans_power_policy_002c_get_max_peripheral_power",
    "vcp2trans_power_policy_002c_get_max_peripheral_power_async",
    "vcp2trans_power_policy_002c_register_default_callbacks",
    "vcp2trans_power_policy_002c_set_max_peripheral_power",
    "vcp2trans_power_policy_002c_set_max_peripheral_power_async",
    "vcp2trans_power_pwm_0025_get_control_loop_parameters",
    "vcp2trans_power_pwm_0025_get_control_loop_parameters_async",
    "vcp2trans_power_pwm_0025_get_enable",
    "vcp2trans_power_pwm_0025_get_enable_async",
    "vcp2trans_power_pwm_0025_get_power",
    "vcp2trans_power_pwm_0025_get_power_async",
    "vcp2trans_power_pwm_0025_register_default_callbacks",
    "vcp2trans_power_pwm_0025_set_auto_power",
    "vcp2trans_power_pwm_0025_set_auto_power_async",
    "vcp2trans_power_pwm_0025_set_enable",
    "vcp2trans_power_pwm_0025_set_enable_async",
    "vcp2trans_power_pwm_0025_set_manual_control_loop_parameters",
    "vcp2trans_power_pwm_0025_set_manual_control_loop_parameters_async",
    "vcp2trans_power_pwm_0025_state_change_register_callback",
    "vcp2trans_power_pwm_0025_state_change_unregister_callback",
    "vcp2trans_power_pwm_0025_state_change_unregister_callback_with_context",
    "vcp2trans_relay_0005_get_configuration",
    "vcp2trans_relay_0005_get_configuration_async",
    "vcp2trans_relay_0005_get_state",
    "vcp2trans_relay_0005_get_state_async",
    "vcp2trans_relay_0005_register_default_callbacks",
    "vcp2trans_relay_0005_sequence_complete_register_callback",
    "vcp2trans_relay_0005_sequence_complete_unregister_callback",
    "vcp2trans_relay_0005_sequence_complete_unregister_callback_with_context",
    "vcp2trans_relay_0005_set_configuration",
    "vcp2trans_relay_0005_set_configuration_async",
    "vcp2trans_relay_0005_set_state",
    "vcp2trans_relay_0005_set_state_async",
    "vcp2trans_relay_0005_trigger",
    "vcp2trans_relay_0005_trigger_async",
    "vcp2trans_relay_0019_get_state",
    "vcp2trans_relay_0019_get_state_async",
    "vcp2trans_relay_0019_register_default_callbacks",
    "vcp2trans_relay_0019_set_state",
    "vcp2trans_relay_0019_set_state_async",
    "vcp2trans_relay_0019_trigger",
    "vcp2trans_relay_0019_trigger_async",
    "vcp2trans_relay_0019_trigger_sequence_complete_register_callback",
    "vcp2trans_relay_0019_trigger_sequence_complete_unregister_callback",
    "vcp2trans_relay_0019_trigger_sequence_complete_unregister_callback_with_context",
    "vcp2trans_speed_pwm_0026_get_control_loop_parameters",
    "vcp2trans_speed_pwm_0026_get_control_loop_parameters_async",
    "vcp2trans_speed_pwm_0026_get_enable",
    "vcp2trans_speed_pwm_0026_get_enable_async",
    "vcp2trans_speed_pwm_0026_get_speed",
    "vcp2trans_speed_pwm_0026_get_speed_async",
    "vcp2trans_speed_pwm_0026_register_default_callbacks",
    "vcp2trans_speed_pwm_0026_set_auto_speed",
    "vcp2trans_speed_pwm_0026_set_auto_speed_async",
    "vcp2trans_speed_pwm_0026_set_enable",
    "vcp2trans_speed_pwm_0026_set_enable_async",
    "vcp2trans_speed_pwm_0026_set_manual_control_loop_parameters",
    "vcp2trans_speed_pwm_0026_set_manual_control_loop_parameters_async",
    "vcp2trans_speed_pwm_0026_state_change_register_callback",
    "vcp2trans_speed_pwm_0026_state_change_unregister_callback",
    "vcp2trans_speed_pwm_0026_state_change_unregister_callback_with_context",
    "vcp2trans_switch_0027_get_state",
    "vcp2trans_switch_0027_get_state_async",
    "vcp2trans_switch_0027_register_default_callbacks",
    "vcp2trans_switch_0027_set_state",
    "vcp2trans_switch_0027_set_state_async",
    "vcp2trans_switch_0027_state_change_register_callback",
    "vcp2trans_switch_0027_state_change_unregister_callback",
    "vcp2trans_switch_0027_state_change_unregister_callback_with_context",
    "vcp2trans_temperature_control_0032_get_enable",
    "vcp2trans_temperature_control_0032_get_enable_async",
    "vcp2trans_temperature_control_0032_register_default_callbacks",
    "vcp2trans_temperature_control_0032_set_enable",
    "vcp2trans_temperature_control_0032_set_enable_async",
    "vcp2trans_temperature_sensor_0009_get_millidegree_celsius",
    "vcp2trans_temperature_sensor_0009_get_millidegree_celsius_async",
    "vcp2trans_temperature_sensor_0009_register_default_callbacks",
};

TEST(DeviceClassSymbolTest, EveryFunctionIsExported) {
  // Referencing one function keeps the library loaded.
  ASSERT_NE(reinterpret_cast<void*>(&vcp2trans_led_0001_get_state), nullptr);
  for (const auto& name : kFunctions) {
    EXPECT_NE(dlsym(RTLD_DEFAULT, name.c_str()), nullptr) << name;
  }
}

}  // namespace
