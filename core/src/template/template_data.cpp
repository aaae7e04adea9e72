#include "core/template/template_data.h"

#include "template/le_bytes.h"

void QVStoreTemplateData(const QVTemplateData& descriptor, uint8_t out[kQVTemplateDataStoredSize]) {
    qvle::PutU32(out, descriptor.type);
    qvle::PutU32(out + 4, descriptor.length);
    qvle::PutU32(out + 8, descriptor.goodTemplate);
    qvle::PutU32(out + 12, descriptor.quality);
    qvle::PutU32(out + 16, 0);
}

QVTemplateData QVLoadTemplateData(const uint8_t in[kQVTemplateDataStoredSize]) {
    return {qvle::GetU32(in), qvle::GetU32(in + 4), qvle::GetU32(in + 8), qvle::GetU32(in + 12), nullptr};
}
