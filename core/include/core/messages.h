#pragma once
// Message numbers of the queues. The high byte of a number names the queue
// it goes to; the low byte numbers the operation within that queue. A name
// reads source_destination_operation with the parties API (the client API),
// SVC (services manager), SEN (sensor manager), OPS (operations manager) and
// FST (finger-state queue); a reply swaps source and destination and carries
// a number in its destination's range.
#include <cstdint>

using QVMsgNumber = uint16_t;

// High bytes of the destination queues.
enum QVMsgQueueId : uint8_t {
    QV_QUEUE_SERVICES = 0x00,
    QV_QUEUE_SENSOR = 0x08,
    QV_QUEUE_CONTROL = 0x10,
    QV_QUEUE_API_CALLBACK = 0x18,
    QV_QUEUE_TRACE = 0x20,
    QV_QUEUE_API_RESULT = 0x28,
    QV_QUEUE_FINGER_STATE = 0x30,
};

constexpr uint8_t QVMsgDestination(QVMsgNumber number) { return static_cast<uint8_t>(number >> 8); }

// Services queue: API requests 2-10, sensor-manager notices 13-20, operations-manager notices 23-26, services-internal 28-32.
inline constexpr QVMsgNumber API_SVC_OPEN_SENSOR_BY_NAME               = 2;
inline constexpr QVMsgNumber API_SVC_OPEN_SENSOR_BY_TYPE               = 3;
inline constexpr QVMsgNumber API_SVC_ABORT_TRANSACTION                 = 4;
inline constexpr QVMsgNumber API_SVC_SET_PDC_PARAMS                    = 5;
inline constexpr QVMsgNumber API_SVC_GET_PDC_PARAMS                    = 6;
inline constexpr QVMsgNumber API_SVC_UPLOAD_PDC_BLOB                   = 7;
inline constexpr QVMsgNumber API_SVC_GET_FTP_PROGRESS                  = 8;
inline constexpr QVMsgNumber API_SVC_CANCEL_FTP_XFER                   = 9;
inline constexpr QVMsgNumber API_SVC_GET_CHIP_TYPE                     = 10;
inline constexpr QVMsgNumber SEN_SVC_MGR_STOPPING                      = 13;
inline constexpr QVMsgNumber SEN_SVC_MGR_STOPPED                       = 14;
inline constexpr QVMsgNumber SEN_SVC_NEW_IMAGE                         = 15;
inline constexpr QVMsgNumber SEN_SVC_FOCUS_LOST                        = 16;
inline constexpr QVMsgNumber SEN_SVC_FINGER_ON                         = 17;
inline constexpr QVMsgNumber SEN_SVC_FINGER_OFF                        = 18;
inline constexpr QVMsgNumber SEN_SVC_INVALID_CHIP_TYPE                 = 19;
inline constexpr QVMsgNumber SEN_SVC_FAKE_FINGER_DETECTED              = 20;
inline constexpr QVMsgNumber OPS_SVC_MGR_STOPPING                      = 23;
inline constexpr QVMsgNumber OPS_SVC_MGR_STOPPED                       = 24;
inline constexpr QVMsgNumber OPS_SVC_DATABASE_CHANGED                  = 25;
inline constexpr QVMsgNumber OPS_SVC_START_FTP_XFER                    = 26;
inline constexpr QVMsgNumber SVC_SVC_STOP_MANAGERS                     = 28;
inline constexpr QVMsgNumber SVC_SVC_EXIT_MANAGERS                     = 29;
inline constexpr QVMsgNumber SVC_SVC_CALLBACK_THREAD_ENDED             = 30;
inline constexpr QVMsgNumber SVC_SVC_FINGER_THREAD_ENDED               = 31;
inline constexpr QVMsgNumber SVC_SVC_FTP_XFER_DONE                     = 32;

// Sensor queue: requests to the sensor thread.
inline constexpr QVMsgNumber SVC_SEN_ATTACH_SENSOR                     = 2049;
inline constexpr QVMsgNumber SVC_SEN_REATTACH_SENSOR                   = 2050;
inline constexpr QVMsgNumber SVC_SEN_SHUTDOWN                          = 2051;
inline constexpr QVMsgNumber SVC_SEN_STOP                              = 2052;
inline constexpr QVMsgNumber SVC_SEN_SET_PDC_PARAMS                    = 2053;
inline constexpr QVMsgNumber API_SEN_DETACH_FROM_SENSOR                = 2054;
inline constexpr QVMsgNumber API_SEN_GET_LED_STATE                     = 2055;
inline constexpr QVMsgNumber API_SEN_SET_LED_STATE                     = 2056;
inline constexpr QVMsgNumber API_SEN_HOLD_SENSOR                       = 2057;
inline constexpr QVMsgNumber API_SEN_READ_RAW                          = 2058;
inline constexpr QVMsgNumber API_SEN_WRITE_RAW                         = 2059;
inline constexpr QVMsgNumber API_SEN_RELEASE_SENSOR                    = 2060;
inline constexpr QVMsgNumber API_SEN_READ_REGISTER                     = 2061;
inline constexpr QVMsgNumber API_SEN_WRITE_REGISTER                    = 2062;
inline constexpr QVMsgNumber API_SEN_GET_CONTROL_RECORD                = 2063;
inline constexpr QVMsgNumber API_SEN_GET_REGISTER_BLOCK                = 2064;
inline constexpr QVMsgNumber API_SEN_WRITE_REGISTERS                   = 2065;
inline constexpr QVMsgNumber API_SEN_CALIBRATE                         = 2066;
inline constexpr QVMsgNumber OPS_SEN_MOIST_PCT                         = 2067;
inline constexpr QVMsgNumber OPS_SEN_AGC_PUNT                          = 2068;
inline constexpr QVMsgNumber OPS_SEN_END_TRANSACTION                   = 2069;
inline constexpr QVMsgNumber OPS_SEN_BEGIN_AGC_TRANSACTION             = 2070;
inline constexpr QVMsgNumber OPS_SEN_SPOOF_DETECT                      = 2071;
inline constexpr QVMsgNumber SEN_SEN_RECOVER_CHIP                      = 2072;
inline constexpr QVMsgNumber API_SEN_END_IMAGE_STREAM                  = 2073;

// Control (operations) queue: requests to the operations thread.
inline constexpr QVMsgNumber API_OPS_BEGIN_ACQUIRE_IMAGE               = 4097;
inline constexpr QVMsgNumber API_OPS_BEGIN_ENROLL                      = 4098;
inline constexpr QVMsgNumber API_OPS_BEGIN_VALIDATE_ID                 = 4099;
inline constexpr QVMsgNumber API_OPS_BEGIN_IDENTIFY                    = 4100;
inline constexpr QVMsgNumber API_OPS_BEGIN_VERIFY                      = 4101;
inline constexpr QVMsgNumber API_OPS_OPEN_DATABASE                     = 4102;
inline constexpr QVMsgNumber API_OPS_CLOSE_DATABASE                    = 4103;
inline constexpr QVMsgNumber API_OPS_GET_DATABASE_SIZE                 = 4104;
inline constexpr QVMsgNumber API_OPS_DELETE_USER                       = 4105;
inline constexpr QVMsgNumber API_OPS_DELETE_ALL_USERS                  = 4106;
inline constexpr QVMsgNumber API_OPS_DELETE_FINGER                     = 4107;
inline constexpr QVMsgNumber API_OPS_GET_USER_LIST                     = 4108;
inline constexpr QVMsgNumber API_OPS_GET_USER_RECORD                   = 4109;
inline constexpr QVMsgNumber API_OPS_GET_USER_COUNT                    = 4110;
inline constexpr QVMsgNumber API_OPS_GET_BLOB_DATA_SIZE                = 4111;
inline constexpr QVMsgNumber API_OPS_GET_BLOB_DATA                     = 4112;
inline constexpr QVMsgNumber API_OPS_SET_BLOB_DATA                     = 4113;
inline constexpr QVMsgNumber API_OPS_SET_MATCH_PARAMS                  = 4114;
inline constexpr QVMsgNumber API_OPS_BUILD_MATCH_TEMPLATE              = 4115;
inline constexpr QVMsgNumber API_OPS_GET_MATCH_TEMPLATE_SIZE           = 4116;
inline constexpr QVMsgNumber API_OPS_GET_IMAGE_ITEM_EXPORT_SIZE        = 4117;
inline constexpr QVMsgNumber API_OPS_BUILD_REFERENCE_TEMPLATE          = 4118;
inline constexpr QVMsgNumber API_OPS_UPDATE_TEMPLATE                   = 4119;
inline constexpr QVMsgNumber API_OPS_GET_REFERENCE_TEMPLATE_SIZE       = 4120;
inline constexpr QVMsgNumber API_OPS_GET_SMALL_REFERENCE_TEMPLATE      = 4121;
inline constexpr QVMsgNumber API_OPS_GET_SMALL_REFERENCE_TEMPLATE_SIZE = 4122;
inline constexpr QVMsgNumber API_OPS_VERIFY_MATCH_TEMPLATE             = 4123;
inline constexpr QVMsgNumber API_OPS_IDENTIFY_MATCH_TEMPLATE           = 4124;
inline constexpr QVMsgNumber API_OPS_PURGE_PDC_DATA                    = 4125;
inline constexpr QVMsgNumber API_OPS_COPY_IMAGE_PIXELS                 = 4126;
inline constexpr QVMsgNumber API_OPS_GET_EXPORT_SIZE                   = 4127;
inline constexpr QVMsgNumber API_OPS_EXPORT_TEMPLATE                   = 4128;
inline constexpr QVMsgNumber API_OPS_IMPORT_TEMPLATE                   = 4129;
inline constexpr QVMsgNumber API_OPS_SET_SPOOF_LEVEL                   = 4130;
inline constexpr QVMsgNumber API_OPS_SET_TEMPLATE_UPDATE               = 4131;
inline constexpr QVMsgNumber API_OPS_PDC_CONFIRM_RESULTS_READY         = 4132;
inline constexpr QVMsgNumber API_OPS_GET_ENROLL_MAX_TOUCH              = 4133;
inline constexpr QVMsgNumber SVC_OPS_IMAGE_ITEM                        = 4134;
inline constexpr QVMsgNumber SVC_OPS_ABORT_TRANSACTION                 = 4135;
inline constexpr QVMsgNumber SVC_OPS_FINGER_ON                         = 4136;
inline constexpr QVMsgNumber SVC_OPS_FINGER_OFF                        = 4137;
inline constexpr QVMsgNumber SVC_OPS_STOP_MANAGER                      = 4138;
inline constexpr QVMsgNumber SVC_OPS_EXIT_MANAGER                      = 4139;
inline constexpr QVMsgNumber SVC_OPS_SET_PDC_PARAMS                    = 4140;
inline constexpr QVMsgNumber SVC_OPS_UPLOAD_PDC_DATA                   = 4141;
inline constexpr QVMsgNumber SEN_OPS_SPOOF_DETECT_RESULT               = 4142;
inline constexpr QVMsgNumber SEN_OPS_NEW_CHIP_TYPE                     = 4143;
inline constexpr QVMsgNumber SEN_OPS_GAIN_CONTROL_TYPE                 = 4144;

// API callback queue: client events.
inline constexpr QVMsgNumber SVC_API_ACQUIRE_IMAGE_DONE                = 6145;
inline constexpr QVMsgNumber SVC_API_ENROLL_DONE                       = 6146;
inline constexpr QVMsgNumber SVC_API_VALIDATE_ID_DONE                  = 6147;
inline constexpr QVMsgNumber SVC_API_IDENTIFY_DONE                     = 6148;
inline constexpr QVMsgNumber SVC_API_VERIFY_DONE                       = 6149;
inline constexpr QVMsgNumber SVC_API_TIMEOUT                           = 6150;
inline constexpr QVMsgNumber SVC_API_FINGER_ON                         = 6151;
inline constexpr QVMsgNumber SVC_API_FINGER_OFF                        = 6152;
inline constexpr QVMsgNumber SVC_API_DATABASE_CHANGED                  = 6153;
inline constexpr QVMsgNumber OPS_API_PLACE_FINGER                      = 6154;
inline constexpr QVMsgNumber OPS_API_NEXT_VIEW                         = 6155;
inline constexpr QVMsgNumber OPS_API_PDC_CONFIRM                       = 6156;

// Trace channel.
inline constexpr QVMsgNumber QV_ETRACE_LINE                            = 8192;
inline constexpr QVMsgNumber QV_ETRACE_SET_MASK                        = 8193;
inline constexpr QVMsgNumber QV_ETRACE_SET_DECIMAL                     = 8194;

// API result queue: sensor replies 10241-10256, operations replies 10257-10301, services replies 10302-10308.
inline constexpr QVMsgNumber SEN_API_GET_LED_STATE                     = 10241;
inline constexpr QVMsgNumber SEN_API_SET_LED_STATE                     = 10242;
inline constexpr QVMsgNumber SEN_API_HOLD_SENSOR                       = 10243;
inline constexpr QVMsgNumber SEN_API_READ_RAW                          = 10244;
inline constexpr QVMsgNumber SEN_API_WRITE_RAW                         = 10245;
inline constexpr QVMsgNumber SEN_API_RELEASE_SENSOR                    = 10246;
inline constexpr QVMsgNumber SEN_API_READ_REGISTER                     = 10247;
inline constexpr QVMsgNumber SEN_API_WRITE_REGISTER                    = 10248;
inline constexpr QVMsgNumber SEN_API_GET_CONTROL_RECORD                = 10249;
inline constexpr QVMsgNumber SEN_API_GET_REGISTER_BLOCK                = 10250;
inline constexpr QVMsgNumber SEN_API_WRITE_REGISTERS                   = 10251;
inline constexpr QVMsgNumber SEN_API_CALIBRATE                         = 10253;
inline constexpr QVMsgNumber SEN_API_DETACH_FROM_SENSOR                = 10256;
inline constexpr QVMsgNumber OPS_API_BEGIN_ACQUIRE_IMAGE               = 10257;
inline constexpr QVMsgNumber OPS_API_BEGIN_ENROLL                      = 10258;
inline constexpr QVMsgNumber OPS_API_BEGIN_VALIDATE_ID                 = 10259;
inline constexpr QVMsgNumber OPS_API_BEGIN_IDENTIFY                    = 10260;
inline constexpr QVMsgNumber OPS_API_BEGIN_VERIFY                      = 10261;
inline constexpr QVMsgNumber OPS_API_END_ACQUIRE_IMAGE                 = 10262;
inline constexpr QVMsgNumber OPS_API_END_ENROLL                        = 10263;
inline constexpr QVMsgNumber OPS_API_END_VALIDATE_ID                   = 10264;
inline constexpr QVMsgNumber OPS_API_END_IDENTIFY                      = 10265;
inline constexpr QVMsgNumber OPS_API_END_VERIFY                        = 10266;
inline constexpr QVMsgNumber OPS_API_OPEN_DATABASE                     = 10267;
inline constexpr QVMsgNumber OPS_API_CLOSE_DATABASE                    = 10268;
inline constexpr QVMsgNumber OPS_API_GET_DATABASE_SIZE                 = 10269;
inline constexpr QVMsgNumber OPS_API_DELETE_USER                       = 10270;
inline constexpr QVMsgNumber OPS_API_DELETE_ALL_USERS                  = 10271;
inline constexpr QVMsgNumber OPS_API_DELETE_FINGER                     = 10272;
inline constexpr QVMsgNumber OPS_API_GET_USER_LIST                     = 10273;
inline constexpr QVMsgNumber OPS_API_GET_USER_RECORD                   = 10274;
inline constexpr QVMsgNumber OPS_API_GET_USER_COUNT                    = 10275;
inline constexpr QVMsgNumber OPS_API_GET_BLOB_DATA_SIZE                = 10276;
inline constexpr QVMsgNumber OPS_API_SET_BLOB_DATA                     = 10277;
inline constexpr QVMsgNumber OPS_API_GET_BLOB_DATA                     = 10278;
inline constexpr QVMsgNumber OPS_API_GET_IMAGE_ITEM_EXPORT_SIZE        = 10279;
inline constexpr QVMsgNumber OPS_API_SET_MATCH_PARAMS                  = 10280;
inline constexpr QVMsgNumber OPS_API_BUILD_MATCH_TEMPLATE              = 10281;
inline constexpr QVMsgNumber OPS_API_GET_MATCH_TEMPLATE_SIZE           = 10282;
inline constexpr QVMsgNumber OPS_API_BUILD_REFERENCE_TEMPLATE          = 10283;
inline constexpr QVMsgNumber OPS_API_UPDATE_TEMPLATE                   = 10284;
inline constexpr QVMsgNumber OPS_API_GET_REFERENCE_TEMPLATE_SIZE       = 10285;
inline constexpr QVMsgNumber OPS_API_GET_SMALL_REFERENCE_TEMPLATE      = 10286;
inline constexpr QVMsgNumber OPS_API_GET_SMALL_REFERENCE_TEMPLATE_SIZE = 10287;
inline constexpr QVMsgNumber OPS_API_VERIFY_MATCH_TEMPLATE             = 10289;
inline constexpr QVMsgNumber OPS_API_IDENTIFY_MATCH_TEMPLATE           = 10290;
inline constexpr QVMsgNumber OPS_API_PURGE_PDC_DATA                    = 10291;
inline constexpr QVMsgNumber OPS_API_COPY_IMAGE_PIXELS                 = 10293;
inline constexpr QVMsgNumber OPS_API_GET_EXPORT_SIZE                   = 10296;
inline constexpr QVMsgNumber OPS_API_EXPORT_TEMPLATE                   = 10297;
inline constexpr QVMsgNumber OPS_API_IMPORT_TEMPLATE                   = 10298;
inline constexpr QVMsgNumber OPS_API_SET_SPOOF_LEVEL                   = 10299;
inline constexpr QVMsgNumber OPS_API_SET_TEMPLATE_UPDATE               = 10300;
inline constexpr QVMsgNumber OPS_API_GET_ENROLL_MAX_TOUCH              = 10301;
inline constexpr QVMsgNumber SVC_API_OPEN_SENSOR_RESULT                = 10302;
inline constexpr QVMsgNumber SVC_API_ABORT_RESULT                      = 10303;
inline constexpr QVMsgNumber SVC_API_SET_PDC_PARAMS_RESULT             = 10304;
inline constexpr QVMsgNumber SVC_API_GET_PDC_PARAMS_RESULT             = 10305;
inline constexpr QVMsgNumber SVC_API_UPLOAD_RESULT                     = 10306;
inline constexpr QVMsgNumber SVC_API_FTP_PROGRESS_RESULT               = 10307;
inline constexpr QVMsgNumber SVC_API_CHIP_TYPE_RESULT                  = 10308;

// Finger-state queue.
inline constexpr QVMsgNumber SVC_FST_FINGER_ON                         = 12289;
inline constexpr QVMsgNumber SVC_FST_FINGER_OFF                        = 12290;
inline constexpr QVMsgNumber SVC_FST_DATABASE_CHANGED                  = 12291;
