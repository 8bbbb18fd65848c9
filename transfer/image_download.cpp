// Placeholder until this Part lands.
#include "transfer/image_download.h"

void DownloadImage() {}
void ShowOtherPortInput(int16_t) {}
void TwoWindowImageDownload() {}
