"""The demo intent model: one small BERT-like encoder, two exported faces.

The encoder turns an utterance into one vector: word, position and
token-type embeddings, a few post-norm transformer layers (bertlike's
EncoderLayer), the mean of the token states under the attention mask,
scaled to length 1. Its head scores that unit vector against one unit
prototype per class (a cosine classifier), so the vector the classifier
decides on is the vector the out-of-context detector compares: sentences
of one intent lie close together, and the inner product of two vectors is
their cosine.

Exported faces (formats in docs/models.md and docs/sentence_encoder.md):
  IntentClassifier  forward(input_ids, attention_mask), float64 [N, L]
                    -> float32 [N, n_intents] probabilities
  SentenceEncoder   forward(input_ids, attention_mask), int64 [N, L]
                    -> float32 [N, D] unit vectors
Both ignore padding: a row gives the same answer whatever its padding.
"""
import torch
from torch import Tensor, nn
from torch.nn import functional as F

import bertlike


class UtteranceEncoder(nn.Module):
    """Token ids and mask (any numeric type) -> float32 [N, hidden] unit vectors."""

    def __init__(self, vocab_size: int, hidden: int, layers: int, heads: int,
                 intermediate: int, max_positions: int, dropout: float = 0.0):
        super().__init__()
        self.word_embeddings = nn.Embedding(vocab_size, hidden)
        self.position_embeddings = nn.Embedding(max_positions, hidden)
        self.token_type_embeddings = nn.Embedding(2, hidden)
        self.embedding_norm = nn.LayerNorm(hidden, eps=1e-12)
        self.dropout = nn.Dropout(dropout)
        self.layers = nn.ModuleList(
            [bertlike.EncoderLayer(hidden, heads, intermediate) for _ in range(layers)])

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        ids = input_ids.long()
        mask = attention_mask.to(torch.float32)
        positions = torch.arange(ids.size(1), dtype=torch.long).unsqueeze(0)
        x = (self.word_embeddings(ids) + self.position_embeddings(positions)
             + self.token_type_embeddings(torch.zeros_like(ids)))
        x = self.dropout(self.embedding_norm(x))
        mask_bias = (1.0 - mask)[:, None, None, :] * -10000.0
        for layer in self.layers:
            x = layer(x, mask_bias)
        weights = mask.unsqueeze(-1)
        pooled = (x * weights).sum(dim=1) / weights.sum(dim=1).clamp(min=1.0)
        return F.normalize(pooled, dim=-1, eps=1e-12)


class CosineHead(nn.Module):
    """Unit vectors -> `scale` times their cosine with each class prototype."""

    def __init__(self, hidden: int, n_classes: int, scale: float):
        super().__init__()
        self.prototypes = nn.Parameter(torch.randn(n_classes, hidden) * 0.02)
        self.scale = scale

    def forward(self, vectors: Tensor) -> Tensor:
        return self.scale * vectors @ F.normalize(self.prototypes, dim=-1).t()


class IntentClassifier(nn.Module):
    """The exported classifier: probabilities over the first `n_intents`
    classes of the trained head (classes trained beyond them, such as the
    out-of-context examples, shape the vectors but are never answered)."""

    def __init__(self, encoder: UtteranceEncoder, head: CosineHead, n_intents: int):
        super().__init__()
        self.encoder = encoder
        self.head = head
        self.n_intents = n_intents

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        logits = self.head(self.encoder(input_ids, attention_mask))
        return torch.softmax(logits[:, :self.n_intents], dim=-1)


class SentenceEncoder(nn.Module):
    """The exported sentence encoder: the classifier's unit vectors."""

    def __init__(self, encoder: UtteranceEncoder):
        super().__init__()
        self.encoder = encoder

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        return self.encoder(input_ids, attention_mask).to(torch.float32)
