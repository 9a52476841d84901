/* The library's string table: the keyword candidate lists tried, first to
 * last, for each advanced property. The Windows resource script and the native
 * stand-in's string table are both built from these definitions. Plain C
 * preprocessor text so that the resource compiler can read it too. */
#ifndef VELKOR_RESOURCES_KEYWORDS_H
#define VELKOR_RESOURCES_KEYWORDS_H

#define IDS_JUMBO_KEYWORDS 101
#define IDS_RXBUF_KEYWORDS 102
#define IDS_TXBUF_KEYWORDS 103

#define IDS_JUMBO_KEYWORDS_TEXT "*JumboPacket,MaxPacketSize,JumboPacket"
#define IDS_RXBUF_KEYWORDS_TEXT "*ReceiveBuffers,RxBufferSize"
#define IDS_TXBUF_KEYWORDS_TEXT "*TransmitBuffers,TxBufferSize"

#endif
