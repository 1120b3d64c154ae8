#include "probe_server/version_record.h"

const version_record& program_version() {
    static const version_record record = {
        8,
        6,
        5,
        1513346799,
        "zelkin Release Build",
        "$ZELVersion: 8.6.5.1513346799 zelkin Release Build $",
    };
    return record;
}
