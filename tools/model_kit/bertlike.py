"""Small BERT-like sentence classifiers, exported as TorchScript.

Every classifier takes the two inputs of the intent classifiers,
``input_ids`` and ``attention_mask`` (float64, shape [N, L]), and returns
[N, n_classes] class probabilities (float32).
"""
import math
from typing import List, Optional

import torch
from torch import Tensor, nn
from torch.nn import functional as F


class EncoderLayer(nn.Module):
    """Post-norm transformer layer as in BERT."""

    def __init__(self, hidden: int, heads: int, intermediate: int):
        super().__init__()
        self.heads = heads
        self.head_dim = hidden // heads
        self.qkv = nn.Linear(hidden, 3 * hidden)
        self.attention_out = nn.Linear(hidden, hidden)
        self.attention_norm = nn.LayerNorm(hidden, eps=1e-12)
        self.intermediate = nn.Linear(hidden, intermediate)
        self.output = nn.Linear(intermediate, hidden)
        self.output_norm = nn.LayerNorm(hidden, eps=1e-12)

    def forward(self, x: Tensor, mask_bias: Tensor) -> Tensor:
        n = x.size(0)
        length = x.size(1)
        hidden = x.size(2)
        qkv = self.qkv(x).view(n, length, 3, self.heads, self.head_dim).permute(2, 0, 3, 1, 4)
        q, k, v = qkv[0], qkv[1], qkv[2]
        scores = torch.matmul(q, k.transpose(-1, -2)) / math.sqrt(self.head_dim) + mask_bias
        context = torch.matmul(torch.softmax(scores, dim=-1), v)
        context = context.permute(0, 2, 1, 3).reshape(n, length, hidden)
        x = self.attention_norm(x + self.attention_out(context))
        return self.output_norm(x + self.output(F.gelu(self.intermediate(x))))


class BertLikeClassifier(nn.Module):
    """Embeddings, encoder layers, pooler on the first token, linear head."""

    def __init__(self, vocab_size: int, n_classes: int, hidden: int = 16, layers: int = 1,
                 heads: int = 2, intermediate: int = 32, max_positions: int = 512):
        super().__init__()
        self.word_embeddings = nn.Embedding(vocab_size, hidden)
        self.position_embeddings = nn.Embedding(max_positions, hidden)
        self.token_type_embeddings = nn.Embedding(2, hidden)
        self.embedding_norm = nn.LayerNorm(hidden, eps=1e-12)
        self.layers = nn.ModuleList(
            [EncoderLayer(hidden, heads, intermediate) for _ in range(layers)])
        self.pooler = nn.Linear(hidden, hidden)
        self.classifier = nn.Linear(hidden, n_classes)

    def logits(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        ids = input_ids.long()
        mask = attention_mask.to(torch.float32)
        positions = torch.arange(ids.size(1), dtype=torch.long).unsqueeze(0)
        x = (self.word_embeddings(ids) + self.position_embeddings(positions)
             + self.token_type_embeddings(torch.zeros_like(ids)))
        x = self.embedding_norm(x)
        mask_bias = (1.0 - mask)[:, None, None, :] * -10000.0
        for layer in self.layers:
            x = layer(x, mask_bias)
        pooled = torch.tanh(self.pooler(x[:, 0]))
        return self.classifier(pooled)

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        return torch.softmax(self.logits(input_ids, attention_mask), dim=-1)


class KeywordClassifier(BertLikeClassifier):
    """A BERT-like classifier whose top class is known in advance.

    A token id listed for class k adds ``boost`` to class k when it occurs
    in the input (mask 1); with no listed token, the default class wins
    (its score has ``boost / 2`` added). The encoder's own logits are scaled
    down to 0.01 so that they never change the ranking.
    """

    def __init__(self, vocab_size: int, n_classes: int, keyword_classes: List[List[int]],
                 default_class: int, boost: float = 10.0, **kwargs):
        super().__init__(vocab_size, n_classes, **kwargs)
        table = torch.zeros(vocab_size, n_classes)
        for k, ids in enumerate(keyword_classes):
            for token_id in ids:
                table[token_id, k] = boost
        prior = torch.zeros(n_classes)
        prior[default_class] = boost / 2
        self.register_buffer("keyword_scores", table)
        self.register_buffer("prior", prior)

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        mask = attention_mask.to(torch.float32)
        hits = (self.keyword_scores[input_ids.long()] * mask.unsqueeze(-1)).amax(dim=1)
        learned = 0.01 * torch.tanh(self.logits(input_ids, attention_mask))
        return torch.softmax(hits + self.prior + learned, dim=-1)


class ConstantClassifier(nn.Module):
    """Returns the same scores for every input row (used to test ties)."""

    def __init__(self, scores: List[float]):
        super().__init__()
        self.register_buffer("scores", torch.tensor(scores, dtype=torch.float32))

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        rows = input_ids.size(0)
        return self.scores.unsqueeze(0).expand(rows, self.scores.size(0)).contiguous()


class EchoFloat(nn.Module):
    """input_ids * 10 + attention_mask, as float32 [N, L]."""

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        return (input_ids * 10.0 + attention_mask).to(torch.float32)


class EchoIntTuple(nn.Module):
    """int64 inputs; returns a tuple whose first element is
    input_ids * 10 + attention_mask, as the encoders of the hub do."""

    def forward(self, input_ids: Tensor, attention_mask: Tensor):
        return ((input_ids * 10 + attention_mask).to(torch.float32), input_ids)


class ScoreRows(nn.Module):
    """Fixed float64 scores chosen by the input's length: an input row with
    k word pieces (attention mask sum - 2) gets row k of `rows`, a longer
    one the last row. Lets a test pick exact double-precision scores
    (near-ties, NaN) through the length of its utterance."""

    def __init__(self, rows: List[List[float]]):
        super().__init__()
        self.register_buffer("rows", torch.tensor(rows, dtype=torch.float64))

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        pieces = attention_mask.sum(dim=1).long() - 2
        return self.rows[pieces.clamp(0, self.rows.size(0) - 1)]


class EchoOptionalTokenTypes(nn.Module):
    """input_ids * 10 + attention_mask, plus token_type_ids * 100 when it is
    given, as float32 [N, L]. Its forward has a third, optional argument,
    as exported BERT models often do."""

    def forward(self, input_ids: Tensor, attention_mask: Tensor,
                token_type_ids: Optional[Tensor] = None) -> Tensor:
        out = input_ids * 10.0 + attention_mask
        if token_type_ids is not None:
            out = out + token_type_ids * 100.0
        return out.to(torch.float32)


class OneRowClassifier(nn.Module):
    """A classifier that runs on exactly one row of `length` positions, as a
    model traced at batch size 1 with a fixed length does: it views its
    input as [1, length], so a batch of rows (or a shorter row) fails.
    float64 scores [tokens, length - tokens, 0], tokens being the mask's
    sum."""

    def __init__(self, length: int):
        super().__init__()
        self.length = length

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        mask = attention_mask.view(1, self.length).to(torch.float64)
        ids = input_ids.view(1, self.length)
        tokens = mask.sum(dim=1, keepdim=True) + 0.0 * ids.sum()
        return torch.cat([tokens, self.length - tokens, torch.zeros_like(tokens)], dim=1)


def export(module: nn.Module, path) -> None:
    """Scripts `module` in evaluation mode and saves it to `path`."""
    module.eval()
    scripted = torch.jit.script(module)
    path.parent.mkdir(parents=True, exist_ok=True)
    scripted.save(str(path))
